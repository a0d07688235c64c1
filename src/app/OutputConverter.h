#pragma once
// OutputConverter: turns the plain console text of a run (driver messages, filtered
// avrdude output, the Worker's messages) into HTML for the output pane. Only line ends,
// tabs, blanks, single quotes and backslashes are touched: "<", ">" and "&" pass, so the
// links that the output filter wrote stay markup.

#include "SString.h"

class OutputConverter {
public:
    OutputConverter() = default;
    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "OutputConverter"; }
    virtual ~OutputConverter() = default;

    // The converted copy; the argument stays as it is.
    SString convert(const SString& text) const;
};
