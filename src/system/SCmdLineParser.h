#pragma once
// Command-line parser: checks the program's arguments against a table of rules and
// turns them into a map from the parameter's long name to its value.
//
// Grammar (Linux): an option begins with "-" or "--" ("/" starts no option, so absolute
// paths stay free arguments); name and value are split at the first "=" or ":"; a value
// rule without such a value takes the next argument unless that begins with "-".
// A value in double quotes (longer than the two quotes) loses them.

#include "SArrayList.h"
#include "SMapStringToString.h"
#include "SString.h"
#include "SStringList.h"

#include <vector>

class SCmdLineRule {
public:
    SCmdLineRule() = default;
    SCmdLineRule(const SCmdLineRule&) = default;
    SCmdLineRule& operator=(const SCmdLineRule&) = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SCmdLineRule"; }
    virtual ~SCmdLineRule() = default;

    // Rule kinds; 2 and 4 take a value.
    static constexpr int TYPE_SWITCH = 1;
    static constexpr int TYPE_FUSE_VALUE = 2;
    static constexpr int TYPE_VALUE = 4;
    bool takesValue() const { return (type & (TYPE_FUSE_VALUE | TYPE_VALUE)) != 0; }

    SString longName;       // also the key of the parsed value
    SString shortName;
    SString defaultValue;   // kept for the caller; the parser does not use it
    SString description;    // kept for the caller; the parser does not use it
    int type = TYPE_SWITCH;
    int count = 0;          // how often the parameter was given in the last parse
    SString allowedValues;  // comma-separated; empty admits any value
};

// The rules, owned by the list. An index out of range yields a spare empty rule.
class SCmdLineRules : public SObjectArrayList<SCmdLineRule> {
public:
    SCmdLineRules() : SObjectArrayList<SCmdLineRule>(SListRange::SilentSpare) {}
    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SCmdLineRules"; }
    ~SCmdLineRules() override = default;
};

class SCmdLineParser {
public:
    SCmdLineParser() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "SCmdLineParser"; }
    virtual ~SCmdLineParser() = default;

    // Appends a rule; returns 1.
    int addRule(const SString& longName, const SString& shortName, int type,
                const SString& defaultValue, const SString& description,
                const SString& allowedValues);

    // Parses commandLine (its first element is the program and is skipped). 1 on success;
    // 0 at the first error, with errorText set and values holding what was stored before.
    int parseCmdLine(const SStringList& commandLine);
    // The same on the command line that the application base object holds.
    int parseCmdLine();
    // After a parse: the values of the rule longName checked against allowedValues (which
    // the rule keeps from now on), as the parse would have checked them with that list, in
    // the order they were given. The value stored takes the list's spelling. 1 when all are
    // admitted (or the parse had failed already before any was refused); 0, with the error
    // set as the parse sets it, at the first value given before the parse's end that is not
    // (values then stay as the parse left them).
    int settleValues(const SString& longName, const SString& allowedValues);

    SMapStringToString values;   // long name -> value
    SString errorText;           // message of the last failed parse
    // What the last failed parse stopped at: the argument as it was written and why.
    static constexpr int ERROR_NONE = 0;
    static constexpr int ERROR_CHARACTER = 1;   // a character that cannot be in a name
    static constexpr int ERROR_UNKNOWN = 2;     // an option that no rule knows
    static constexpr int ERROR_VALUE = 3;       // a value missing or not among the allowed
    int errorKind = ERROR_NONE;
    SString errorArgument;
    SStringList arguments;       // after a parse: the arguments that were not consumed
    SCmdLineRules rules;

private:
    int fail(int kind, const SString& argument, const SString& text, const SStringList& commandLine);
    // Whether the rule admits value; a value found in its list takes the list's spelling.
    static bool admits(const SCmdLineRule& rule, SString& value);
    // The error of a value the rule does not admit; argument is the option as written.
    int refuseValue(const SCmdLineRule& rule, const SString& argument, const SString& value,
                    const SStringList& commandLine);

    // Each value option as the last parse met it, in its order.
    struct Given {
        int rule = 0;
        SString argument;   // as written
        SString value;      // as given
    };
    std::vector<Given> given;
    SStringList parsedLine;
    // The last parse ended well (a check after it may have set an error of its own since).
    bool parsedWell = false;
};
