#include "OutputPart.h"

OutputPart::OutputPart(int type, const SString& text, bool markup) : type(type), markup(markup)
{
    this->text.append(text);
}

OutputPart::OutputPart(const OutputPart& other) : type(other.type), markup(other.markup)
{
    text.append(other.text);
}

OutputPart& OutputPart::operator=(const OutputPart& other)
{
    if (this != &other) {
        type = other.type;
        markup = other.markup;
        text.clear();
        text.append(other.text);
    }
    return *this;
}

OutputPart& OutputBuffer::getAt(int index)
{
    if (index >= 0 && index < getCount())
        return *slots.list[index];
    report(SArrayListSupport::Op::GetAt, index, getCount() - 1, false);
    return spareElement();
}
