#pragma once
// OutputPart: one piece of a run's protocol on its way to the output page, and
// OutputBuffer, the ordered list of parts that the OutputManager keeps (oldest first).
//
// Part types: 1 text, 2 line, 3 error, 4 progress ("flash|write|512|8192" and the like).
// A part's text is text (shown as the characters it holds) unless it is marked as markup of
// the program's own, in which every piece of outside text was made page text already.

#include "SArrayList.h"
#include "SString.h"

class OutputPart {
public:
    static constexpr int TYPE_NONE = 0;
    static constexpr int TYPE_TEXT = 1;
    static constexpr int TYPE_LINE = 2;
    static constexpr int TYPE_ERROR = 3;
    static constexpr int TYPE_PROGRESS = 4;

    OutputPart() = default;
    // Takes the text as it is (no second translation of a "~~" text).
    OutputPart(int type, const SString& text, bool markup = false);
    OutputPart(const OutputPart& other);
    OutputPart& operator=(const OutputPart& other);

    virtual const char* getClassName() const { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "OutputPart"; }
    virtual ~OutputPart() = default;

    int type = TYPE_NONE;
    SString text;
    bool markup = false;
};

// Owns its parts: removing a part deletes it, destroying the list deletes them all.
// An index out of range shows the list message box naming "OutputBuffer"; getAt then
// gives the spare part (type 0, empty text).
class OutputBuffer : public SObjectArrayList<OutputPart> {
public:
    OutputBuffer() : SObjectArrayList<OutputPart>(SListRange::BoxClamp, 10) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    const char* getClassName() const override { return getClassNameStatic(); }
    static const char* getClassNameStatic() { return "OutputBuffer"; }
    ~OutputBuffer() override = default;

    OutputPart& getAt(int index);
    OutputPart& operator[](int index) { return getAt(index); }
};
