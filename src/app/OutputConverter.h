#pragma once
// OutputConverter: turns the console text of a run (driver messages, filtered avrdude
// output, the Worker's messages) into HTML for the output pane. Text becomes page text
// (pagetext::html: it shows as the characters it holds); markup of the program's own (the
// output filter's and the searches' links) stays markup. Then line ends, tabs and blanks are
// written for the pane.

#include "SString.h"

class OutputConverter {
public:
    OutputConverter() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "OutputConverter"; }
    virtual ~OutputConverter() = default;

    // The converted copy; the argument stays as it is.
    SString convert(const SString& text, bool markup = false) const;
};
