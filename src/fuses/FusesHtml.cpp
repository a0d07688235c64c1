// The generated fragments of the fuse page: the byte tables, one setting page per byte
// from the page's own template, and the calibration table.
#include "Fuses.h"

#include "PageText.h"
#include "SDebug.h"

#include <initializer_list>
#include <utility>

namespace {

using Placeholders = std::initializer_list<std::pair<const char*, SString>>;

// Fills every placeholder in one pass, so an inserted text is never searched again.
SString fill(const SString& pattern, Placeholders values)
{
    SString out;
    int at = 0;
    while (at < pattern.getLength()) {
        bool done = false;
        if (pattern.charAt(at) == '%') {
            for (const auto& [placeholder, value] : values) {
                SString name(placeholder);
                if (pattern.mid(at, name.getLength()) == name) {
                    out += value;
                    at += name.getLength();
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            out += pattern.charAt(at);
            ++at;
        }
    }
    return out;
}

SString redNote(const SString& text)
{
    return SString("<font style='color:red;'><b>") + text + "</b></font>";
}

} // namespace

SString FuseByte::getBitTitle(int bit) const
{
    SString unknown = "~~unknownBit~~unbekannt~~unknown";
    if (bit < 0 || bit >= bitNames.getCount())
        return unknown;
    const SString& entry = *bitNames.getData()[bit];
    int colon = entry.findChar(':');
    SString bitName = colon < 0 ? entry : entry.left(colon);
    bitName.trim();
    return bitName.isEmpty() ? unknown : entry;
}

SString FuseByte::getTableHtml() const
{
    if (isKey()) {
        // The key is one number: its value, and below it what that value does (the value may
        // be the one to write to a chip found locked: the line speaks of the value).
        SString state;
        for (size_t i = 0; i < keyValues.size(); ++i)
            if (keyValues[i] == wide)
                state = *keyTexts.getData()[i];
        if (keyText() == unlocked)
            state = "~~lockValueOpen~~Dieser Wert sperrt nicht.~~This value does not lock.";
        else if (state.isEmpty())
            state = "~~lockValueOther~~Dieser Wert sperrt: jeder Wert au\xDF" "er dem entsperrten sperrt.~~This value "
                    "locks: every value but the unlocked one locks.";
        SString tableName = name;
        tableName.replace(" ", "&nbsp;");
        return fill("<table class='bytetable' >\r\n"
                    "<tr><td colspan=8><b>%TABLENAME%</b>&nbsp;(%HEXWERT%)</td></tr>\r\n"
                    "<tr><td colspan=8 id='id_%ID%_state'>%STATE%</td></tr></table>",
                    {{"%TABLENAME%", tableName}, {"%HEXWERT%", keyText()}, {"%ID%", pagetext::html(name)}, {"%STATE%", pagetext::html(state)}});
    }
    const char* tableTemplate = "<table class='bytetable' %COLOR%>\r\n"
                                "<tr><td colspan=8><b>%TABLENAME%</b>&nbsp;(%HEXWERT%)</td></tr><tr>\r\n"
                                "%LINES%</tr></table>";
    const char* cellTemplate = "<td id='%ID%' %CLASS% title='%TITLE%'>%VALUE%</td>";
    SString lines;
    for (int bit = 7; bit >= 0; --bit) {
        if (configsMask & (1 << bit)) {
            // FUSEn of the database is bit n; unnamed bits are "unbekannt".
            SString title = getBitTitle(bit);
            int colon = title.findChar(':');
            SString id = SString("id_") + (colon < 0 ? title : title.left(colon));
            // The tooltip reads "BODLEVEL: Brown-out ...": one blank after the bit's name.
            SString tooltip = title;
            if (colon >= 0) {
                SString rest = title.mid(colon + 1);
                rest.trim();
                tooltip = title.left(colon) + ": " + rest;
            }
            lines += fill(cellTemplate, {{"%ID%", pagetext::html(id)},
                                         {"%CLASS%", SString()},
                                         {"%TITLE%", pagetext::html(tooltip)},
                                         {"%VALUE%", SString((value >> bit) & 1 ? "1" : "0")}});
        } else {
            // an unused bit shows what the byte holds, as its heading does
            lines += fill(cellTemplate, {{"%ID%", SString()},
                                         {"%CLASS%", SString("class='disabled'")},
                                         {"%TITLE%", SString("~~unusedBit~~unbenutzt~~unused")},
                                         {"%VALUE%", SString((value >> bit) & 1 ? "1" : "0")}});
        }
        lines += "\r\n";
    }
    SString tableName = name;
    tableName.replace(" ", "&nbsp;");
    return fill(tableTemplate, {{"%COLOR%", SString()},
                                {"%TABLENAME%", tableName},
                                {"%HEXWERT%", SString().format("0x%02X", value)},
                                {"%LINES%", lines}});
}

SString FuseByte::getConfigHtml(int index, const SString& text) const
{
    // Both tooltips show the setting's bits; the input's id is internal and never shown.
    const char* inputTemplate = "<input type='radio' title='%TIP%' %CHECK% name='%GROUP%' id='%NAME%' "
                                "data-href='qox:setFuse:%NAME%'>"
                                "<label for='%NAME%' title='%TIP%'>%TEXT%</label><br>\r\n";
    if (isKey()) {
        // the key's named values: one group of choices, the one now set marked
        if (index < 0 || index >= int(keyValues.size()))
            return SString();
        SString inputName = name + "|";
        inputName += index;
        return fill(inputTemplate, {{"%GROUP%", SString("gr_") + name + "|key"},
                                    {"%NAME%", inputName},
                                    {"%TEXT%", pagetext::html(text.isEmpty() ? *keyTexts.getData()[index] : text)},
                                    {"%TIP%", SString().format("0x%0*X", 2 * size, unsigned(keyValues[size_t(index)]))},
                                    {"%CHECK%", SString(keyValues[size_t(index)] == wide ? "checked='checked'" : "")}});
    }
    if (!configs.isIndex(index))
        return SString();
    const FuseConfig& config = *configs.getData()[index];
    SString tip = "xxxxxxxx";
    for (int bit = 0; bit <= 7; ++bit)
        if (config.mask & (1 << bit))
            tip.setAt(7 - bit, (config.value >> bit) & 1 ? '1' : '0');
    SString group = SString("gr_") + name + "|";
    group += int(config.mask);
    SString inputName = name + "|";
    inputName += index;
    bool checkedNow = (config.mask & (config.value ^ value)) == 0;
    return fill(inputTemplate, {{"%GROUP%", group},
                                {"%NAME%", inputName},
                                {"%TEXT%", pagetext::html(text.isEmpty() ? config.text : text)},
                                {"%TIP%", tip},
                                {"%CHECK%", SString(checkedNow ? "checked='checked'" : "")}});
}

bool FuseByte::isBlockCount() const
{
    return key == "append" || key == "bootend" || key == "codesize" || key == "bootsize";
}

int FuseByte::blockBytes() const
{
    return key == "codesize" || key == "bootsize" ? 512 : 256;
}

SString FuseByte::boundaryText() const
{
    const int at = int(value) * blockBytes();
    const bool boot = key == "bootend" || key == "bootsize";
    SString text;
    if (value == 0 && boot)
        text = "~~blocksNoBoot~~Kein Bootbereich: Der ganze Flash ist Anwendungscode.~~No boot section: all of the "
               "flash is application code.";
    else if (value == 0)
        text = "~~blocksAppToEnd~~Der Anwendungscode reicht bis zum Ende des Flash.~~The application code reaches to "
               "the end of the flash.";
    else if (boot)
        text.format("~~blocksBootEnd~~Der Bootbereich endet bei Byte %1$d (0x%2$X).~~The boot section ends at byte "
                    "%1$d (0x%2$X).",
                    at, unsigned(at));
    else
        text.format("~~blocksAppEnd~~Der Anwendungscode endet bei Byte %1$d (0x%2$X); danach folgen "
                    "Anwendungsdaten.~~The application code ends at byte %1$d (0x%2$X); application data follow.",
                    at, unsigned(at));
    return text;
}

SString FuseByte::getPageHtml(const SString& pageTemplate) const
{
    if (readMask == 0 && progMask == 0) {
        // Every placeholder is filled, the check box is never ticked.
        SString note = redNote(noMemory ? SString("~~fuseNoDudeMemory~~avrdude 7.1 hat f\xFCr dieses Byte keinen Speicher: "
                                                  "Es l\xE4sst sich hier weder lesen noch schreiben.~~avrdude 7.1 has no "
                                                  "memory for this byte: it can be neither read nor written here.")
                                        : SString("~~fuseNoIsp~~Dieses Fuse-Byte kann per ISP-Programmierung nicht gelesen "
                                                  "oder geschrieben werden."));
        return fill(pageTemplate, {{"%PAGENAME%", name},
                                   {"%FUSE_CHK_ID%", getCheckboxId()},
                                   {"%FUSE_CHECKED%", SString()},
                                   {"%PAGECONTENT%", note}});
    }
    SString content;
    if (readMask == 0)
        content = redNote("~~fuseNoIspRead~~Dieses Fuse-Byte kann per ISP-Programmierung nicht gelesen werden.") + "<br>\r\n";
    else if (progMask == 0)
        content = redNote("~~fuseNoIspWrite~~Dieses Fuse-Byte kann per ISP-Programmierung nicht geschrieben werden.") + "<br>\r\n";

    if (isBlockCount()) {
        // The count as a number, and the boundary it makes in bytes.
        SString label;
        label.formatPlural(unsigned(blockBytes()), "~~blocksOf~~Bl\xF6" "cke zu %1$d Byte:~~Bl\xF6" "cke zu %1$d Bytes:~~Blocks "
                       "of %1$d byte:~~Blocks of %1$d bytes:",
                       blockBytes());
        content += fill("<br>\r\n<label for='%ID%|blocks'>%LABEL%</label> <input type='number' class='blocks' min='0' "
                        "max='255' id='%ID%|blocks' value='%VALUE%'> <span id='%ID%|boundary'>%BOUNDARY%</span><br>\r\n",
                        {{"%ID%", pagetext::html(name)},
                         {"%LABEL%", pagetext::html(label)},
                         {"%VALUE%", SString().format("%d", value)},
                         {"%BOUNDARY%", pagetext::html(boundaryText())}});
    }
    for (int i = 0; isKey() && i < int(keyValues.size()); ++i) {
        content += "<br>\r\n";
        content += getConfigHtml(i, SString());
    }
    // Consecutive settings with the same mask form one group; a group of one is a check box.
    SStringList group;
    int count = configs.getCount();
    for (int i = 0; i < count; ++i) {
        group.add(getConfigHtml(i, SString()));
        bool ends = i + 1 == count || configs.getData()[i + 1]->mask != configs.getData()[i]->mask;
        if (!ends)
            continue;
        if (group.getCount() == 1)
            group.getAt(0).replace("type='radio'", "type='checkbox'");
        content += "<br>\r\n";
        content += group.join("\r\n");
        group.removeAll();
    }
    if (name == "Low Fuse")
        content += "<br>%CALIBRATION%<br>";
    content.trim();
    if (content.isEmpty())
        return SString();
    return fill(pageTemplate, {{"%PAGENAME%", name},
                               {"%FUSE_CHK_ID%", getCheckboxId()},
                               {"%FUSE_CHECKED%", SString(checked == "TRUE" ? "checked='checked'" : "")},
                               {"%PAGECONTENT%", content}});
}

SString Fuses::getByteTablesHtml()
{
    SString html = "<table style='text-align:center;margin-top:1cm;'><tr>";
    for (int i = 0; i < bytes.getCount(); ++i) {
        const FuseByte& byte = bytes.getItem(i);
        SDebug::instance().print(SString("tabLName: ") + byte.name);
        html += SString("<td id='") + byte.name + "'>" + byte.getTableHtml() + "</td>\r\n";
    }
    html += "</tr></table>\r\n";
    return html;
}

SString Fuses::getCalibrationHtml()
{
    if (calibrations.getCount() == 0)
        return SString();
    SString html = "<table class='leer'>\r\n<tr><th colspan='2'>Calibration</th></tr>\r\n";
    for (int j = 0; j < calibrations.getCount(); ++j) {
        const CalibrationByte& entry = calibrations.getItem(j);
        html += "<tr><td><b>OscCal ";
        html += j;
        html += SString("</b> (") + pagetext::html(entry.name) + ")<b>:&nbsp;</b></td>\r\n<td>";
        html += int(entry.value);
        html += "</td></tr>\r\n";
    }
    html += "</table>\r\n";
    return html;
}

SString Fuses::getPagesHtml(const SString& pageTemplate)
{
    SString pages;
    for (int i = 0; i < bytes.getCount(); ++i)
        pages += bytes.getItem(i).getPageHtml(pageTemplate);
    pages.replace("%CALIBRATION%", getCalibrationHtml());
    return pages;
}
