#include "PluralRule.h"

#include <cctype>

namespace pluralrule {

namespace {

// Reads and evaluates the expression at once: the rules are a few dozen characters long and
// asked for once per shown text.
class Reader {
public:
    Reader(std::string_view text, unsigned long long n) : text(text), n(n) {}

    bool expression(unsigned long long& value) { return conditional(value); }
    bool atEnd()
    {
        blanks();
        return at == text.size() || text[at] == ';';
    }

private:
    void blanks()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            at++;
    }
    bool take(std::string_view word)
    {
        blanks();
        if (text.substr(at, word.size()) != word)
            return false;
        // "<" is not the start of "<=", "!" not of "!=", "=" never stands alone.
        if (word.size() == 1 && at + 1 < text.size() && text[at + 1] == '=' &&
            (word == "<" || word == ">" || word == "!"))
            return false;
        at += word.size();
        return true;
    }

    bool conditional(unsigned long long& value)
    {
        if (!logicalOr(value))
            return false;
        if (!take("?"))
            return true;
        unsigned long long yes = 0;
        unsigned long long no = 0;
        if (!conditional(yes) || !take(":") || !conditional(no))
            return false;
        value = value ? yes : no;
        return true;
    }
    bool logicalOr(unsigned long long& value)
    {
        if (!logicalAnd(value))
            return false;
        while (take("||")) {
            unsigned long long right = 0;
            if (!logicalAnd(right))
                return false;
            value = value || right;
        }
        return true;
    }
    bool logicalAnd(unsigned long long& value)
    {
        if (!equality(value))
            return false;
        while (take("&&")) {
            unsigned long long right = 0;
            if (!equality(right))
                return false;
            value = value && right;
        }
        return true;
    }
    bool equality(unsigned long long& value)
    {
        if (!relation(value))
            return false;
        for (;;) {
            const bool equal = take("==");
            if (!equal && !take("!="))
                return true;
            unsigned long long right = 0;
            if (!relation(right))
                return false;
            value = equal ? value == right : value != right;
        }
    }
    bool relation(unsigned long long& value)
    {
        if (!sum(value))
            return false;
        for (;;) {
            int op = 0;
            if (take("<="))
                op = 1;
            else if (take(">="))
                op = 2;
            else if (take("<"))
                op = 3;
            else if (take(">"))
                op = 4;
            else
                return true;
            unsigned long long right = 0;
            if (!sum(right))
                return false;
            value = op == 1 ? value <= right : op == 2 ? value >= right : op == 3 ? value < right : value > right;
        }
    }
    bool sum(unsigned long long& value)
    {
        if (!product(value))
            return false;
        for (;;) {
            const bool plus = take("+");
            if (!plus && !take("-"))
                return true;
            unsigned long long right = 0;
            if (!product(right))
                return false;
            value = plus ? value + right : value - right;
        }
    }
    bool product(unsigned long long& value)
    {
        if (!unary(value))
            return false;
        for (;;) {
            char op = 0;
            if (take("*"))
                op = '*';
            else if (take("/"))
                op = '/';
            else if (take("%"))
                op = '%';
            else
                return true;
            unsigned long long right = 0;
            if (!unary(right))
                return false;
            if (op != '*' && right == 0)
                return false;
            value = op == '*' ? value * right : op == '/' ? value / right : value % right;
        }
    }
    bool unary(unsigned long long& value)
    {
        if (take("!")) {
            if (!unary(value))
                return false;
            value = !value;
            return true;
        }
        blanks();
        if (at < text.size() && text[at] == '(') {
            at++;
            return conditional(value) && take(")");
        }
        if (at < text.size() && text[at] == 'n' &&
            (at + 1 == text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 1])))) {
            at++;
            value = n;
            return true;
        }
        return number(value);
    }
    bool number(unsigned long long& value)
    {
        blanks();
        const size_t start = at;
        value = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 18)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        return at > start;
    }

    std::string_view text;
    size_t at = 0;
    unsigned long long n;
};

// The text after "name=" in the rule; empty when it has none.
std::string_view field(std::string_view rule, std::string_view name)
{
    for (size_t at = rule.find(name); at != std::string_view::npos; at = rule.find(name, at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(rule[at - 1])) || rule[at - 1] == '_'))
            continue;
        size_t after = at + name.size();
        while (after < rule.size() && rule[after] == ' ')
            after++;
        if (after < rule.size() && rule[after] == '=')
            return rule.substr(after + 1);
    }
    return std::string_view();
}

} // namespace

bool formOf(std::string_view rule, unsigned long long n, unsigned* form, unsigned* forms)
{
    unsigned long long count = 0;
    Reader counting(field(rule, "nplurals"), 0);
    if (!counting.expression(count) || !counting.atEnd() || count < 1 || count > 6)
        return false;
    unsigned long long value = 0;
    Reader reader(field(rule, "plural"), n);
    if (!reader.expression(value) || !reader.atEnd() || value >= count)
        return false;
    *form = static_cast<unsigned>(value);
    if (forms)
        *forms = static_cast<unsigned>(count);
    return true;
}

} // namespace pluralrule
