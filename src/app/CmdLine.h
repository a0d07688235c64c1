#pragma once
// CmdLine: the rules of Zentrim's command line. A calling program presets the programmer,
// port, controller, program files and fuse values and switches on the unattended modes
// (batch, closeonok, config, fuses, outfile). The main window parses the process's
// arguments against these rules while it is created and applies them at its first show.

#include "SCmdLineParser.h"
#include "SStringList.h"

class CmdLine : public SCmdLineParser {
public:
    // Configuration bytes by name, repeatable: -F=bodcfg:54 -F=syscfg0:F6. The bytes of every
    // -F (or -fuseByName) option of the command line as a fuse set text, names in lower case
    // ("bodcfg=0x54;syscfg0=0xF6"; a name given twice keeps the later value); false, with
    // the argument as written, at the first value that is not a name, ':' or '=', and two
    // hexadecimal digits.
    static bool namedBytes(const SStringList& commandLine, SString& text, SString& badArgument);
    // A file named on the command line is meant from where the program was started; avrdude
    // and the page work in other folders, so it goes on with its full path.
    static SString fromStartFolder(const SString& path);

    // A file given without an option beside -f: refused, as it would not be burnt.
    static constexpr int ERROR_FILE_BESIDE_FLASH = 4;
    // A combination of options that would burn something else than asked (errorText says
    // what, in one line).
    static constexpr int ERROR_REFUSED = 5;

    // The help's lines of the options, in the language loaded, one an option: those of a
    // production run, or all others; the -p line ends with boardKeys.
    static SStringList helpLines(bool production, const SString& boardKeys = SString());

    CmdLine();
    const char* getClassName() const override { return getClassNameStatic(); }
    // Parses as the base parser does; -p takes the board keys of the board list
    // (processor.ini) or nothing. Before the resources are there (the first look main()
    // takes at the command line) -p takes any value.
    int parseCmdLine(const SStringList& commandLine);
    int parseCmdLine();
    // The process's command line read once: parsed at the first call; a parse made before
    // the resources were there gets its -p settled against the board keys once they are (a
    // valid -p takes the key's spelling, a wrong one fails as the parse would have). The
    // parse's result.
    int readOnce();
    // After a successful parse: false (errorKind and errorArgument set) when a file without
    // an option stands beside -f, or a -F value is not a name and two hex digits.
    bool checkFreeArguments();
    // After a successful parse: false (errorKind ERROR_REFUSED, errorText the line) when -p
    // or -m is given twice (one would win silently for every port), or -sna, -snf or -snlast
    // without -sn (the boards would be burnt without numbers). Part of checkFreeArguments.
    bool checkProductionOptions();
    // The one argument given without an option (the flash file), "" when there is not
    // exactly one.
    SString getLoneFile() const;
    // Whether the run can do without a person: batch mode that is not configuration or
    // fuses-only mode.
    bool isUnattended() const;
    // Reads commandLine as far as it can be read, also where its parse fails: found gets the
    // value of every known option by its long name (the last one given wins; an unknown
    // option counts as a switch), free the arguments without an option.
    void readLeniently(const SStringList& commandLine, SMapStringToString& found, SStringList& free);
    static const char* getClassNameStatic() { return "CmdLine"; }
    ~CmdLine() override;

private:
    // Lets -p take the board keys when the resources are there; false when they are not.
    bool takeBoardKeys();
    // ",key1,key2,..." of the board list: the leading comma admits the empty value; a list
    // that cannot be read admits no board.
    static SString boardValues();

    bool parsed = false;
    bool boardSettled = false;
    int parseResult = 0;
};
