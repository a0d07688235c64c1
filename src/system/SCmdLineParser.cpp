/*
 * Turns a command line into named values checked against rules, and leaves the free arguments in
 * their order. Rules are added first; parseCmdLine() then matches each option to a rule, lets
 * admits() check its value and stores it under the rule's long name. Errors end in fail(), which
 * keeps their details and returns 0. Value options are also remembered in given, so that
 * settleValues() can check them against a new allowed list after the parse.
 */
#include "SCmdLineParser.h"

#include "SApplicationBasic.h"
#include "SDebug.h"

namespace {

// Bytes of a command-line text, copied without translation: arguments are user data,
// never ~~key~~ literals.
SString rawPart(const SString& text, int start, int count = -1)
{
    // A start outside the text gives an empty result; a negative or too large count means the
    // rest, so rawPart("--size=10", 2) is "size=10".
    SString out;
    int length = text.getLength();
    if (start < 0 || start > length)
        return out;
    if (count < 0 || start + count > length)
        count = length - start;
    out.append(text.getBuffer() + start, count);
    return out;
}

bool isWordChar(int c)
{
    // A hyphen is no word character, so a rule named "dry-run" could not be reached by
    // parseCmdLine().
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

const SString& elementAt(const SStringList& list, int index)
{
    return *list.getData()[index];
}

}  // namespace

// Order matters when names repeat: the first rule whose short or long name fits is used.
int SCmdLineParser::addRule(const SString& longName, const SString& shortName, int type,
                            const SString& defaultValue, const SString& description,
                            const SString& allowedValues)
{
    int index = rules.addNew();
    if (index < 0)
        return 1;
    SCmdLineRule& rule = rules.getAt(index);
    rule.longName = longName;
    rule.shortName = shortName;
    rule.type = type;
    rule.defaultValue = defaultValue;
    rule.description = description;
    rule.allowedValues = allowedValues;
    rule.count = 0;
    return 1;
}

int SCmdLineParser::parseCmdLine()
{
    return parseCmdLine(SApplicationBasic::instance().arguments);
}

// The full line is logged from commandLine, because arguments may already have lost some options
// by now.
int SCmdLineParser::fail(int kind, const SString& argument, const SString& text, const SStringList& commandLine)
{
    errorText = text;
    errorKind = kind;
    errorArgument = rawPart(argument, 0);
    SDebug& debug = SDebug::instance();
    debug.print(SString("SCmdLineParser::parseCmdLine(..) ") + errorText);
    SString line("SCmdLineParser::parseCmdLine(..) Kommandozeile: ");
    for (int i = 0; i < commandLine.getCount(); ++i) {
        if (i > 0)
            line += ' ';
        line += elementAt(commandLine, i);
    }
    debug.print(line);
    return 0;
}

// With a value rule named speed, "prog a.iso --speed 8 b.iso" stores 8 under speed and leaves
// a.iso and b.iso in arguments. After an error, values and arguments keep what was done up to that
// option.
int SCmdLineParser::parseCmdLine(const SStringList& commandLine)
{
    values.removeAll();
    arguments.removeAll();
    given.clear();
    parsedLine = commandLine;
    parsedWell = false;
    errorKind = ERROR_NONE;
    errorArgument.clear();
    for (int i = 0; i < rules.getCount(); ++i)
        rules.getAt(i).count = 0;
    // Element 0 is the program itself and is skipped.
    for (int i = 1; i < commandLine.getCount(); ++i)
        arguments.add(elementAt(commandLine, i));

    int position = 0;
    // Only a free argument moves position on; a handled option is removed, which brings the next
    // argument to the same index.
    while (position < arguments.getCount()) {
        const SString argument = arguments.getAt(position);
        SString value;

        // A free argument stays where it is.
        if (argument.getAt(0) != '-') {
            ++position;
            continue;
        }
        // One or two hyphens mean the same, and either form accepts short and long names.
        SString name = rawPart(argument, argument.getAt(1) == '-' ? 2 : 1);
        const SString written = name;   // the parameter without its leading hyphens

        // The name ends at its first non-word character: "=" or ":" start the value,
        // anything else is an error.
        for (int i = 0; i < name.getLength(); ++i) {
            int c = name.getAt(i);
            if (isWordChar(c))
                continue;
            if (c != '=' && c != ':') {
                SString text;
                text.format("~~cmdBadChar~~Fehler: unbekanntes Zeichen '%1$c' in Kommandozeilenparameter: %2$s~~"
                            "Error: unknown character '%1$c' in the command-line option: %2$s",
                            c, written.c_str());
                return fail(ERROR_CHARACTER, argument, text, commandLine);
            }
            // The value is cut out before name is shortened. Only the first separator counts:
            // "out=a=b" gives the name "out" and the value "a=b".
            value = rawPart(name, i + 1);
            name = rawPart(name, 0, i);
            break;
        }
        if (value.getLength() > 2 && value.getAt(0) == '"' && value.getAt(value.getLength() - 1) == '"')
            value = rawPart(value, 1, value.getLength() - 2);

        SCmdLineRule* rule = nullptr;
        int ruleIndex = 0;
        for (int i = 0; i < rules.getCount() && !rule; ++i) {
            SCmdLineRule& candidate = rules.getAt(i);
            if (name == candidate.shortName || name == candidate.longName) {
                rule = &candidate;
                ruleIndex = i;
            }
        }

        // With no rules at all, no option counts as unknown and each keeps the name it was typed
        // with.
        if (!rule && rules.getCount() > 0) {
            SString text;
            text.format("~~cmdUnknownOption~~Fehler: unbekannter Kommandozeilenparameter: %1$s~~Error: unknown "
                        "command-line option: %1$s",
                        name.c_str());
            return fail(ERROR_UNKNOWN, argument, text, commandLine);
        }

        bool valueRule = false;
        if (rule) {
            ++rule->count;
            name = rule->longName;
            valueRule = rule->takesValue();

            // The next argument is the value unless it is an option itself.
            if (valueRule && value.isEmpty() && position + 1 < arguments.getCount()) {
                const SString& next = arguments.getAt(position + 1);
                // A value with a leading hyphen has to be attached: "--offset=-5" works, while in
                // "--offset -5" the -5 is read as an option.
                if (next.getAt(0) != '-') {
                    value = rawPart(next, 0);
                    arguments.removeAt(position + 1);
                }
            }

            // Recorded before admits() may change value, so that settleValues() starts from the
            // text as it was given.
            if (valueRule)
                given.push_back(Given{ruleIndex, argument, value});
            if (!admits(*rule, value))
                return refuseValue(*rule, argument, value, commandLine);
        }

        arguments.removeAt(position);
        if (value.isEmpty() && !valueRule)
            value = name;   // a switch stores its own long name
        values.set(name, value);
    }

    SDebug& debug = SDebug::instance();
    debug.print("------------------------------ Cmd-Paras --------------------------------------------------");
    SString block;
    for (int i = 0; i < values.getCount(); ++i) {
        if (i > 0)
            block += "\r\n";
        block += *values.getKeyAt(i);
        block += "\t\t";
        block += *values.getValueAt(i);
    }
    debug.print(block);
    debug.print("-------------------------------------------------------------------------------------------");
    parsedWell = true;
    return 1;
}

// value is both input and output: on a match it takes the spelling of the allowed list, so later
// code meets one form only.
bool SCmdLineParser::admits(const SCmdLineRule& rule, SString& value)
{
    // A value rule without a value is admitted only by an allowed list that holds the empty
    // value; it never falls back to its own name.
    if (rule.takesValue() && value.isEmpty() && rule.allowedValues.isEmpty())
        return false;
    if (rule.allowedValues.isEmpty())
        return true;
    SStringList pieces;
    pieces.split(rule.allowedValues, ",");
    for (int i = 0; i < pieces.getCount(); ++i) {
        if (value.compare(pieces.getAt(i), true) == 0) {
            value = pieces.getAt(i);
            return true;
        }
    }
    return false;
}

int SCmdLineParser::refuseValue(const SCmdLineRule& rule, const SString& argument, const SString& value,
                                const SStringList& commandLine)
{
    SString text;
    text.format("~~cmdBadValue~~Fehler: ung\xFCltiger Wert f\xFCr Kommandozeilenparameter: %1$s~~Error: "
                "invalid value for the command-line option: %1$s",
                rule.longName.c_str());
    // "--speed=99" is reported as it stands; "--speed" followed by "99" becomes "--speed 99".
    SString written = rawPart(argument, 0);
    if (!value.isEmpty() && written.find("=") < 0 && written.find(":") < 0) {
        written += " ";
        written += value;   // the value came as the next argument
    }
    return fail(ERROR_VALUE, written, text, commandLine);
}

// Replaces the allowed list of a rule after the parse; parseCmdLine() must have run, since it
// fills given. Each recorded use of the option is checked, not just the last, but the last one
// supplies the stored value.
int SCmdLineParser::settleValues(const SString& longName, const SString& allowedValues)
{
    int index = -1;
    for (int i = 0; i < rules.getCount() && index < 0; ++i)
        if (rules.getAt(i).longName == longName)
            index = i;
    if (index < 0)
        return 1;
    SCmdLineRule& rule = rules.getAt(index);
    rule.allowedValues = allowedValues;
    bool any = false;
    SString last;
    for (const Given& entry : given) {
        if (entry.rule != index)
            continue;
        SString value = entry.value;
        if (!admits(rule, value))
            return refuseValue(rule, entry.argument, entry.value, parsedLine);
        any = true;
        last = value;
    }
    // An option that was not used gets no entry, and after a failed parse values stays as it was.
    if (any && parsedWell)
        values.set(rule.longName, last);
    // Values that pass here do not turn a failed parse into a good one.
    return parsedWell ? 1 : 0;
}
