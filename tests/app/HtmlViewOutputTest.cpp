// The output pane and the progress display of the start page: where output goes, the
// progress lines a burn or read begins with, the bars, texts and title of each progress
// text, the fuse bytes and the help link under the search findings.
#include "PageTestFixture.h"

#include "OutputManager.h"
#include "SLanguage.h"

using namespace pagetest;

namespace {

class HtmlViewOutput : public PageTest {
protected:
    // The initProgress line of one memory in the last progress script.
    std::string progressLine(const std::string& name)
    {
        std::string found;
        for (const std::string& s : scripts()) {
            size_t at = s.find("initProgress('" + name + "'");
            if (at != std::string::npos)
                found = s.substr(at, s.find('\n', at) - at);
        }
        return found;
    }
};

TEST_F(HtmlViewOutput, OutputGoesWhereTheOutputFrameSays)
{
    open();
    view.appendOutput("a  b\r\n");
    EXPECT_EQ(innerHtml("protokoll"), "a\xA0" "b<br>");
    EXPECT_EQ(innerHtml("output"), "");

    SHtmlElement frame = view.getElement("outputFrame");
    SHtmlStyle style;
    frame.get_style(style.getInterfaceAddress2());
    style.put_display("block");
    view.appendOutput("found\n");
    EXPECT_EQ(innerHtml("output"), "found<br>");

    view.updateElement("page_hardware", "");   // the frame is gone: the text goes nowhere
    view.appendOutput("lost\n");
    EXPECT_EQ(innerHtml("protokoll"), "a\xA0" "b<br>");
}

TEST_F(HtmlViewOutput, ThePumpHandsOutEveryPartWithALineEndAndTheProgress)
{
    set("mcu", "ATmega8");
    open();
    worker.outputManager.outError("kein Zeilenende");
    worker.outputManager.outLine("");
    worker.outputManager.outProgress("flash|write|4096|8192");
    view.pumpOutput();
    EXPECT_EQ(innerHtml("protokoll"), "kein\xA0Zeilenende<br><br>");
    EXPECT_EQ(styleOf("progressFlashBar", "width"), "100px");
}

TEST_F(HtmlViewOutput, OutputEventsClearAndFinishThePage)
{
    open();
    host()->clearScripts();
    worker.outputManager.clear();
    worker.outputManager.setState(OutputManager::STATE_BUSY);
    worker.outputManager.setState(OutputManager::STATE_FAILURE);
    EXPECT_EQ(scripts(), (std::vector<std::string>{"clearOutput();", "outputFertig(2);", "outputFertig(0);"}));
    EXPECT_EQ(view.lastRunState, 0);
}

TEST_F(HtmlViewOutput, ReadingTheEepromPreparesBothLines)
{
    set("mcu", "ATmega8");
    open();
    view.initProgress("read|eeprom");
    // The job ahead: nothing of the EEPROM's 512 bytes read yet; the flash has no job.
    EXPECT_EQ(progressLine("Eeprom"), "initProgress('Eeprom',0,512,'warte',true,'0%');");
    EXPECT_EQ(progressLine("Flash"), "initProgress('Flash','--','--','--',true,'0%');");
    EXPECT_EQ(progressLine("Fuse"), "initProgress('Fuse','&nbsp;','&nbsp;','--',false,'0%');");
    EXPECT_EQ(styleOf("progressEepromFill", "width"), "200px");
    EXPECT_EQ(styleOf("progressEepromBar", "width"), "0px");
    EXPECT_EQ(styleOf("progressFlashFill", "width"), "0px");
}

struct BurnCase {
    const char* mcu;
    const char* binSize;
    const char* line;
    const char* fill;
};

TEST_F(HtmlViewOutput, ABurnStartsWithNothingDoneOfTheImage)
{
    // The job is the image: nothing of its bytes done yet, whatever the controller's size.
    const BurnCase cases[] = {
        {"ATmega328P", "1.234", "initProgress('Flash',0,1234,'warte',true,'0%');", "200px"},
        {"ATmega8", "", "initProgress('Flash',0,0,'warte',true,'0%');", "200px"},
        {"ATmega8", "16384", "initProgress('Flash',0,16384,'warte',true,'0%');", "200px"},
        {"ATunknown", "100", "initProgress('Flash',0,100,'warte',true,'0%');", "200px"},
    };
    set("mcu", "ATunknown");   // the list gets an option for it
    open();
    for (const BurnCase& c : cases) {
        setValue("mcu", c.mcu);
        set("FlashBinSize", c.binSize);
        setChecked("chkFlash", true);
        view.initProgress("burn");
        EXPECT_EQ(progressLine("Flash"), c.line) << c.mcu << " " << c.binSize;
        EXPECT_EQ(styleOf("progressFlashFill", "width"), c.fill) << c.mcu << " " << c.binSize;
    }
}

TEST_F(HtmlViewOutput, ABurnWithFusesShowsTheChosenBytes)
{
    open();
    setChecked("chkFuse", true);
    setChecked("chkFuseLow", true);
    setChecked("chkLock", true);
    view.initProgress("burn");
    EXPECT_EQ(innerHtml("progressFuseStatusText"),
              "<span id=\"progressFuseLow\" style=\"background-color:#aaf;\">Low</span>\xA0"
              "<span id=\"progressFuseLock\" style=\"background-color:#aaf;\">Lock</span>");
    view.showProgress("lock|error");
    view.showProgress("lfuse|ok");
    EXPECT_EQ(styleOf("progressFuseLock", "backgroundColor"), "#faa");
    EXPECT_EQ(styleOf("progressFuseLow", "backgroundColor"), "#afa");
}

struct ProgressCase {
    const char* text;
    const char* bar;
    const char* fill;
    const char* title;
    const char* status;
};

TEST_F(HtmlViewOutput, EachProgressTextSetsBarsStatusAndTitle)
{
    const ProgressCase cases[] = {
        // The bar is the current job: done against the job's bytes.
        {"flash|read|8192|32768", "50px", "150px", "25% liest Flash -- Quelt Zentrim V 1.56", "<span>liest</span>"},
        {"flash|write|8192|16384", "100px", "100px", "50% brennt Flash -- Quelt Zentrim V 1.56", "<span>brennt</span>"},
        {"flash|ok|", "200px", "0px", "100% ok Flash -- Quelt Zentrim V 1.56",
         "<span style=\"background-color:#afa;\">ok</span>"},
        {"eeprom|error|", "0px", "200px", "0% Fehler EEPROM -- Quelt Zentrim V 1.56",
         "<span style=\"background-color:#faa;\">Fehler</span>"},
        {"eeprom|Fehler|0|0", "0px", "200px", "0% Fehler EEPROM -- Quelt Zentrim V 1.56",
         "<span style=\"background-color:#faa;\">Fehler</span>"},
        {"eeprom|pausiert|1|0", "0px", "200px", "0% pausiert EEPROM -- Quelt Zentrim V 1.56", "<span>pausiert</span>"},
    };
    set("mcu", "ATmega328P");   // 32 KiB flash, 1 KiB EEPROM
    open();
    view.version = "V 1.56";
    view.idle = 0;   // a run is going on
    for (const ProgressCase& c : cases) {
        view.showProgress(c.text);
        bool flash = std::string(c.text).rfind("flash", 0) == 0;
        EXPECT_EQ(styleOf(flash ? "progressFlashBar" : "progressEepromBar", "width"), c.bar) << c.text;
        EXPECT_EQ(styleOf(flash ? "progressFlashFill" : "progressEepromFill", "width"), c.fill) << c.text;
        EXPECT_EQ(title(), c.title) << c.text;
        EXPECT_EQ(innerHtml(flash ? "progressFlashStatusText" : "progressEepromStatusText"), c.status) << c.text;
    }
    // A controller without sizes: the display goes on.
    set("mcu", "ATunknown");
    view.showProgress("flash|write|100|200");
    EXPECT_EQ(title(), "50% brennt Flash -- Quelt Zentrim V 1.56");
    view.showProgress("fuse|ok");   // not one of the four bytes: nothing changes
    // After the run a late part fills its line but leaves the title to the product.
    view.idle = 1;
    main.setText("Quelt Zentrim V 1.56");
    view.showProgress("eeprom|ok|");
    EXPECT_EQ(title(), "Quelt Zentrim V 1.56");
    EXPECT_EQ(innerHtml("progressEepromStatusText"), "<span style=\"background-color:#afa;\">ok</span>");
}

TEST_F(HtmlViewOutput, TheErrorStatusIsMarkedInEnglishToo)
{
    // With an English table the error text is "Error": the status must still be marked.
    SLanguage english;
    english.language = "en";
    SString table("error=Error\r\nreading=reading\r\n");
    ASSERT_EQ(english.load(table), 1);
    open();
    view.version = "V 1.56";
    view.idle = 0;
    view.showProgress("eeprom|error|");
    EXPECT_EQ(innerHtml("progressEepromStatusText"), "<span style=\"background-color:#faa;\">Error</span>");
    EXPECT_EQ(title(), "0% Error EEPROM -- Quelt Zentrim V 1.56");
    view.showProgress("flash|read|8192|32768");
    EXPECT_EQ(innerHtml("progressFlashStatusText"), "<span>reading</span>");
}

TEST_F(HtmlViewOutput, TheHelpLinkFollowsTheSearchTopic)
{
    open();
    SHtmlElement frame = view.getElement("outputFrame");
    SHtmlStyle style;
    frame.get_style(style.getInterfaceAddress2());
    style.put_display("block");

    SLanguage::instance().language = "en";
    worker.outputManager.helpCode = "noProg";
    view.showOutputHelpLink();
    std::string link = innerHtml("idOutputFrameHelpLink");
    EXPECT_NE(link.find("?cmd=zentrimHelp&amp;id=noProg&amp;lang=en\""), std::string::npos) << link;
    // The link is the page's own help command: it opens the help installed with the program.
    EXPECT_EQ(link.rfind("<a href=\"qox:cmd:help?", 0), 0u) << link;

    worker.outputManager.helpCode = "";
    view.showOutputHelpLink();
    EXPECT_EQ(innerHtml("idOutputFrameHelpLink"), "");
    SLanguage::instance().language = "de";
}

} // namespace

// The production mode: after each burn the counts of the session, the last serial number and
// the mark, and the counter file's next number on the files page; the numbers as text.
TEST_F(HtmlViewOutput, TheProductionModeCountsTheBurnsAndMarksEach)
{
    TempFolder counter;
    const std::string file = counter.write("serial.txt", "41\n");
    set("serialFile", file);
    set("serialFormat", "<%04d>");
    open();
    EXPECT_EQ(innerHtml("serialNext"), "&lt;0041&gt;");
    EXPECT_EQ(innerHtml("prodDone"), "0");

    recorder.duringBurn = [&] {
        ProductionTally& tally = worker.productionTally;
        recorder.result ? ++tally.done : ++tally.failed;
        tally.lastSerial = "<0041>";
        counter.write("serial.txt", "42\n");
    };
    host()->clearScripts();
    EXPECT_EQ(view.runBurn(), 1);
    EXPECT_TRUE(anyScriptContains("productionMark(2);"));
    EXPECT_EQ(scripts().back(), "productionMark(1);");
    EXPECT_EQ(innerHtml("prodDone"), "1");
    EXPECT_EQ(innerHtml("prodFailed"), "0");
    EXPECT_EQ(innerHtml("prodSerial"), "&lt;0041&gt;");
    EXPECT_EQ(innerHtml("serialNext"), "&lt;0042&gt;");

    recorder.result = 0;
    EXPECT_EQ(view.runBurn(), 0);
    EXPECT_EQ(scripts().back(), "productionMark(0);");
    EXPECT_EQ(innerHtml("prodFailed"), "1");

    // A counter file that is not there says so in its place.
    set("serialFile", counter.file("gone.txt"));
    view.showSerialNext();
    EXPECT_NE(innerHtml("serialNext").find("gone.txt"), std::string::npos) << innerHtml("serialNext");

    // With a database the field names a series there, whose number the burn takes from it.
    set("dbConnection", "host=/nowhere dbname=line");
    view.showSerialNext();
    EXPECT_EQ(innerHtml("serialNext"), "aus der Datenbank");
}

// The lot's counts are kept in the settings: a window started again goes on from them, and a
// failure's reason stands under its mark, as text.
TEST_F(HtmlViewOutput, TheLotsCountsSurviveARestartAndAFailureShowsItsReason)
{
    set("lot", "L7");
    set("prodLot", "L7");
    set("prodDone", "7");
    set("prodFailed", "1");
    open();
    EXPECT_EQ(innerHtml("prodDone"), "7");
    EXPECT_EQ(innerHtml("prodYield"), "87.5 %");

    recorder.result = 0;
    recorder.duringBurn = [&] {
        ProductionTally& tally = worker.productionTally;
        ++tally.failed;
        tally.lastReason = "<b>no answer</b>";
    };
    EXPECT_EQ(view.runBurn(), 0);
    EXPECT_EQ(innerHtml("prodFailed"), "2");
    EXPECT_EQ(innerHtml("prodReason"), "&lt;b&gt;no answer&lt;/b&gt;");
    EXPECT_EQ(setting("prodDone"), "7");
    EXPECT_EQ(setting("prodFailed"), "2");
    EXPECT_EQ(setting("prodLot"), "L7");
}
