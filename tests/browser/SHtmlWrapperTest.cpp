// The SHtml wrapper family: names, empty wrappers, every method reaching the backend by
// its published name, results, conversions and reference counts. The method lists come
// from the same table the wrappers are generated from.
#include "FakeDomBackend.h"
#include "SHtmlButtonElement.h"
#include "SHtmlDocument2.h"
#include "SHtmlDomNode.h"
#include "SHtmlElement.h"
#include "SHtmlElement2.h"
#include "SHtmlElementCollection.h"
#include "SHtmlEventObj.h"
#include "SHtmlInputElement.h"
#include "SHtmlOptionElement.h"
#include "SHtmlRuleStyle.h"
#include "SHtmlSelectElement.h"
#include "SHtmlStyle.h"
#include "SHtmlStyleSheet.h"
#include "SHtmlStyleSheetRule.h"
#include "SHtmlStyleSheetRulesCollection.h"
#include "SHtmlStyleSheetsCollection.h"
#include "SHtmlWindow2.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// ---- a value of each parameter kind, and whether an out-value was left alone ----------------

template <class K>
struct Probe;
// An in-argument has nothing to give back, so the in-kinds answer true in unchanged() and only
// out-kinds can fail that check.
template <>
struct Probe<htmlkind::StrIn> {
    SString v = "in";
    const SString& arg() { return v; }
    bool unchanged() const { return true; }
};
// The starting text acts as a sentinel: a method that writes or even clears the string makes
// unchanged() false, because an empty text differs from "unchanged" too.
template <>
struct Probe<htmlkind::StrOut> {
    SString v = "unchanged";
    SString& arg() { return v; }
    bool unchanged() const { return v == "unchanged"; }
};
template <>
struct Probe<htmlkind::VarIn> {
    SVariant v {5};
    const SVariant& arg() { return v; }
    bool unchanged() const { return true; }
};
// Passed by a mutable reference, yet answered like an in-argument: what a call does to this value
// is not part of the check.
template <>
struct Probe<htmlkind::VarRef> {
    SVariant v {5};
    SVariant& arg() { return v; }
    bool unchanged() const { return true; }
};
template <>
struct Probe<htmlkind::VarOut> {
    SVariant v {"unchanged"};
    SVariant& arg() { return v; }
    bool unchanged() const { return v.toString() == "unchanged"; }
};
// The same sentinel as VarOut, for methods that take the address of the variant instead of a
// reference.
template <>
struct Probe<htmlkind::VarPtrOut> {
    SVariant v {"unchanged"};
    SVariant* arg() { return &v; }
    bool unchanged() const { return v.toString() == "unchanged"; }
};
// Shared base for integral in-arguments. They are passed by value, so the callee works on a copy
// and v keeps its start value. The start value is a template argument, which is why the float kind
// is written out separately: a float is not accepted there before C++20.
template <class T, T start>
struct ValueProbe {
    T v = start;
    T arg() { return v; }
    bool unchanged() const { return true; }
};
// Base for scalar out-arguments. The sentinel is 7, which float also holds exactly, so the ==
// comparison is reliable for each T used below. A call that stored 7 itself would look like no
// write, so test answers should use other numbers.
template <class T>
struct OutProbe {
    T v = T(7);
    T* arg() { return &v; }
    bool unchanged() const { return v == T(7); }
};
template <>
struct Probe<htmlkind::BoolIn> : ValueProbe<short, 1> {};
template <>
struct Probe<htmlkind::ShortIn> : ValueProbe<short, 3> {};
template <>
struct Probe<htmlkind::LongIn> : ValueProbe<long, 3> {};
template <>
struct Probe<htmlkind::FloatIn> {
    float v = 1.5f;
    float arg() { return v; }
    bool unchanged() const { return true; }
};
// Booleans are asymmetric in this family: they go in as a short but come out through an int
// pointer, so the two kinds need different probe types.
template <>
struct Probe<htmlkind::BoolOut> : OutProbe<int> {};
template <>
struct Probe<htmlkind::ShortOut> : OutProbe<short> {};
template <>
struct Probe<htmlkind::LongOut> : OutProbe<long> {};
template <>
struct Probe<htmlkind::FloatOut> : OutProbe<float> {};
// The array is passed as null, so methods with this kind are called without array data and only
// the call itself is exercised.
template <>
struct Probe<htmlkind::ArrIn> {
    SAFEARRAY* arg() { return nullptr; }
    bool unchanged() const { return true; }
};
// Partial specialisation: one template covers in-pointers to every interface type, and each call
// receives a null object.
template <class I>
struct Probe<htmlkind::PtrIn<I>> {
    I* arg() { return nullptr; }
    bool unchanged() const { return true; }
};
// Only the address is compared, so the marker is never dereferenced or released. The probe has no
// destructor either: an interface that a call stored here with a reference would stay counted
// after the probe is gone.
template <class I>
struct Probe<htmlkind::PtrOut<I>> {
    I* v = reinterpret_cast<I*>(0x10);   // a marker, never used as a pointer
    I** arg() { return &v; }
    bool unchanged() const { return v == reinterpret_cast<I*>(0x10); }
};

// ---- calling every method of a list ------------------------------------------------------------

// Each entry calls the method with probes and hands the result to check(name, ok, outs unchanged).
using Check = std::function<void(const char* name, bool ok, bool unchanged)>;

// The CALL macros expect a wrapper named w and a callback named check in the surrounding scope. #N
// turns the method name into the text that is later compared with the name the backend recorded.
// With no arguments there is nothing to alter, hence the constant true.
#define CALL0(N) check(#N, w.N(), true);
// The braces give each table entry its own p1, so many entries can expand one after another in one
// function. The result goes into ok first because the order in which function arguments are
// evaluated is unspecified: written inline, p1.unchanged() could be read before the method had
// run.
#define CALL1(N, K1)                                  \
    {                                                 \
        Probe<htmlkind::K1> p1;                       \
        bool ok = w.N(p1.arg());                      \
        check(#N, ok, p1.unchanged());                \
    }
// From two parameters on, the probes are joined with &&, so a single altered out-value is enough
// to report the entry as changed.
#define CALL2(N, K1, K2)                                         \
    {                                                            \
        Probe<htmlkind::K1> p1;                                  \
        Probe<htmlkind::K2> p2;                                  \
        bool ok = w.N(p1.arg(), p2.arg());                       \
        check(#N, ok, p1.unchanged() && p2.unchanged());         \
    }
#define CALL3(N, K1, K2, K3)                                                     \
    {                                                                            \
        Probe<htmlkind::K1> p1;                                                  \
        Probe<htmlkind::K2> p2;                                                  \
        Probe<htmlkind::K3> p3;                                                  \
        bool ok = w.N(p1.arg(), p2.arg(), p3.arg());                             \
        check(#N, ok, p1.unchanged() && p2.unchanged() && p3.unchanged());       \
    }
#define CALL4(N, K1, K2, K3, K4)                                                                 \
    {                                                                                            \
        Probe<htmlkind::K1> p1;                                                                  \
        Probe<htmlkind::K2> p2;                                                                  \
        Probe<htmlkind::K3> p3;                                                                  \
        Probe<htmlkind::K4> p4;                                                                  \
        bool ok = w.N(p1.arg(), p2.arg(), p3.arg(), p4.arg());                                   \
        check(#N, ok, p1.unchanged() && p2.unchanged() && p3.unchanged() && p4.unchanged());     \
    }
#define CALL5(N, K1, K2, K3, K4, K5)                                                                           \
    {                                                                                                          \
        Probe<htmlkind::K1> p1;                                                                                \
        Probe<htmlkind::K2> p2;                                                                                \
        Probe<htmlkind::K3> p3;                                                                                \
        Probe<htmlkind::K4> p4;                                                                                \
        Probe<htmlkind::K5> p5;                                                                                \
        bool ok = w.N(p1.arg(), p2.arg(), p3.arg(), p4.arg(), p5.arg());                                       \
        check(#N, ok, p1.unchanged() && p2.unchanged() && p3.unchanged() && p4.unchanged() && p5.unchanged()); \
    }
// One macro per parameter count, in the order 0 to 5. The position in this list is what ties an
// entry to its caller, so a method with a sixth parameter would need a new macro here and a
// matching entry in COUNT_ALL.
#define CALL_ALL CALL0, CALL1, CALL2, CALL3, CALL4, CALL5
// Whatever its arguments, an entry turns into "+1", so a list of three entries expands to +1 +1
// +1.
#define COUNT1(...) +1
// Six names again, to match the six positions of CALL_ALL; the parameter count does not matter for
// counting, so they are all the same macro.
#define COUNT_ALL COUNT1, COUNT1, COUNT1, COUNT1, COUNT1, COUNT1

// One row per class: its names, its layers' names, and a caller of every method of its
// lists on a given wrapper (empty or holding).
struct WrapperCase {
    // Used as the trace text, so a failure inside the shared loops tells which class it belongs
    // to.
    const char* name;
    std::vector<std::pair<std::function<std::string()>, std::string>> names;   // object's name, expected
    // Sum over all lists of the class. The empty-wrapper test compares it with the number of check
    // calls callAll really made.
    int methodCount;
    // The interface a fake object must offer for this wrapper to hold it, and the one each
    // recorded request must carry.
    HtmlIface iface;
    // Builds the wrapper (over p, or empty when p is null) and calls every method.
    std::function<void(IUnknown* p, const Check& check)> callAll;
    // Copies and assigns a wrapper of p.
    std::function<void(IUnknown* p)> copyAround;
};

// Returns a function instead of the name itself, so the object is built only when the test asks.
// It works for the wrapper and for its Impl layers alike, as long as the class has a default
// constructor.
template <class W>
std::function<std::string()> nameOf()
{
    // The temporary W lives until the end of the full expression, so the name is copied into the
    // std::string while the object still exists.
    return [] { return std::string(W().getClassName()); };
}

// Takes one wrapper type through construction, copying and assignment over filled, empty and
// identical operands. Nothing is checked here: the wrappers are locals, so on return their
// destructors must have given back whatever they took, and the caller then reads the counts.
template <class W>
void copyAround(IUnknown* p)
{
    W first(p);
    W copy(first);
    W assigned;
    // Assignment into an empty wrapper: there is nothing to release, only a reference to add.
    assigned = copy;
    assigned = first;   // releases the old, adds to the new
    W other;
    // Assigning an empty wrapper must release what copy held and add nothing.
    copy = other;       // now empty
    // Self-assignment must leave the count as it was; adding without releasing, or the reverse,
    // would show up in the caller's check.
    assigned = assigned;
}

// Yields a lambda without captures that fits WrapperCase::callAll. The names w and check are fixed
// by the CALL macros and must not be renamed on their own. With a null p the wrapper is empty, so
// the same code serves both the empty and the holding case. ## pastes the list name onto
// SHTML_METHODS_.
#define LISTS_1(W, L1) [](IUnknown* p, const Check& check) { W w(p); SHTML_APPLY(SHTML_METHODS_##L1, CALL_ALL) }
// For classes whose methods are split over two lists. Both run on the same wrapper, first L1 and
// then L2, so the calls arrive as one continuous sequence.
#define LISTS_2(W, L1, L2)                                  \
    [](IUnknown* p, const Check& check) {                   \
        W w(p);                                             \
        SHTML_APPLY(SHTML_METHODS_##L1, CALL_ALL)           \
        SHTML_APPLY(SHTML_METHODS_##L2, CALL_ALL)           \
    }
// The leading 0 gives the chain of +1 terms a first operand and makes an empty list count as 0.
// The outer parentheses keep the sum whole inside a larger expression.
#define COUNT_1(L1) (0 SHTML_APPLY(SHTML_METHODS_##L1, COUNT_ALL))
// For Style this is 87 + 92 = 179, the number of check calls one callAll of that row makes.
#define COUNT_2(L1, L2) (COUNT_1(L1) + COUNT_1(L2))

// One row per wrapper class, and the three WrapperFamily tests loop over the result. A new wrapper
// class needs a row here, or those tests pass without touching it. Classes with two method lists
// have two Impl layers and therefore three names. The list names in COUNT and LISTS must agree
// within a row, otherwise the count check fails.
std::vector<WrapperCase> wrapperCases()
{
    return {
        {"SHtmlElementCollection",
         {{nameOf<SHtmlElementCollection>(), "SHtmlElementCollection"},
          {nameOf<SHTMLElementCollectionImpl>(), "SHTMLElementCollectionImpl"}},
         COUNT_1(ElementCollection), HtmlIface::ElementCollection, LISTS_1(SHtmlElementCollection, ElementCollection),
         copyAround<SHtmlElementCollection>},
        {"SHtmlElement",
         {{nameOf<SHtmlElement>(), "SHtmlElement"}, {nameOf<SHTMLElementImpl>(), "SHTMLElementImpl"}},
         COUNT_1(Element), HtmlIface::Element, LISTS_1(SHtmlElement, Element), copyAround<SHtmlElement>},
        {"SHtmlInputElement",
         {{nameOf<SHtmlInputElement>(), "SHtmlInputElement"}, {nameOf<SHTMLInputElementImpl>(), "SHTMLInputElementImpl"}},
         COUNT_1(InputElement), HtmlIface::InputElement, LISTS_1(SHtmlInputElement, InputElement),
         copyAround<SHtmlInputElement>},
        {"SHtmlSelectElement",
         {{nameOf<SHtmlSelectElement>(), "SHtmlSelectElement"},
          {nameOf<SHTMLSelectElementImpl>(), "SHTMLSelectElementImpl"}},
         COUNT_1(SelectElement), HtmlIface::SelectElement, LISTS_1(SHtmlSelectElement, SelectElement),
         copyAround<SHtmlSelectElement>},
        {"SHtmlButtonElement",
         {{nameOf<SHtmlButtonElement>(), "SHtmlButtonElement"},
          {nameOf<SHTMLButtonElementImpl>(), "SHTMLButtonElementImpl"}},
         COUNT_1(ButtonElement), HtmlIface::ButtonElement, LISTS_1(SHtmlButtonElement, ButtonElement),
         copyAround<SHtmlButtonElement>},
        {"SHtmlWindow2",
         {{nameOf<SHtmlWindow2>(), "SHtmlWindow2"}, {nameOf<SHTMLWindow2Impl>(), "SHTMLWindow2Impl"}},
         COUNT_1(Window2), HtmlIface::Window2, LISTS_1(SHtmlWindow2, Window2), copyAround<SHtmlWindow2>},
        {"SHtmlEventObj",
         {{nameOf<SHtmlEventObj>(), "SHtmlEventObj"}, {nameOf<SHTMLEventObjImpl>(), "SHTMLEventObjImpl"}},
         COUNT_1(EventObj), HtmlIface::EventObj, LISTS_1(SHtmlEventObj, EventObj), copyAround<SHtmlEventObj>},
        {"SHtmlStyle",
         {{nameOf<SHtmlStyle>(), "SHtmlStyle"},
          {nameOf<SHTMLStyleImpl2>(), "SHTMLStyleImpl2"},
          {nameOf<SHTMLStyleImpl>(), "SHTMLStyleImpl"}},
         COUNT_2(Style_1, Style_2), HtmlIface::Style, LISTS_2(SHtmlStyle, Style_1, Style_2), copyAround<SHtmlStyle>},
        {"SHtmlDocument2",
         {{nameOf<SHtmlDocument2>(), "SHtmlDocument2"},
          {nameOf<SHTMLDocument2Impl2>(), "SHTMLDocument2Impl2"},
          {nameOf<SHTMLDocument2Impl>(), "SHTMLDocument2Impl"}},
         COUNT_2(Document2_1, Document2_2), HtmlIface::Document2, LISTS_2(SHtmlDocument2, Document2_1, Document2_2),
         copyAround<SHtmlDocument2>},
        {"SHtmlElement2",
         {{nameOf<SHtmlElement2>(), "SHtmlElement2"},
          {nameOf<SHTMLElement2Impl2>(), "SHTMLElement2Impl2"},
          {nameOf<SHTMLElement2Impl>(), "SHTMLElement2Impl"}},
         COUNT_2(Element2_1, Element2_2), HtmlIface::Element2, LISTS_2(SHtmlElement2, Element2_1, Element2_2),
         copyAround<SHtmlElement2>},
        {"SHtmlStyleSheetsCollection",
         {{nameOf<SHtmlStyleSheetsCollection>(), "SHtmlStyleSheetsCollection"},
          {nameOf<SHTMLStyleSheetsCollectionImpl>(), "SHTMLStyleSheetsCollectionImpl"}},
         COUNT_1(StyleSheetsCollection), HtmlIface::StyleSheetsCollection,
         LISTS_1(SHtmlStyleSheetsCollection, StyleSheetsCollection), copyAround<SHtmlStyleSheetsCollection>},
        {"SHtmlStyleSheet",
         {{nameOf<SHtmlStyleSheet>(), "SHtmlStyleSheet"}, {nameOf<SHTMLStyleSheetImpl>(), "SHTMLStyleSheetImpl"}},
         COUNT_1(StyleSheet), HtmlIface::StyleSheet, LISTS_1(SHtmlStyleSheet, StyleSheet), copyAround<SHtmlStyleSheet>},
        {"SHtmlStyleSheetRulesCollection",
         {{nameOf<SHtmlStyleSheetRulesCollection>(), "SHtmlStyleSheetRulesCollection"},
          {nameOf<SHTMLStyleSheetRulesCollectionImpl>(), "SHTMLStyleSheetRulesCollectionImpl"}},
         COUNT_1(StyleSheetRulesCollection), HtmlIface::StyleSheetRulesCollection,
         LISTS_1(SHtmlStyleSheetRulesCollection, StyleSheetRulesCollection),
         copyAround<SHtmlStyleSheetRulesCollection>},
        {"SHtmlStyleSheetRule",
         {{nameOf<SHtmlStyleSheetRule>(), "SHtmlStyleSheetRule"},
          {nameOf<SHTMLStyleSheetRuleImpl>(), "SHTMLStyleSheetRuleImpl"}},
         COUNT_1(StyleSheetRule), HtmlIface::StyleSheetRule, LISTS_1(SHtmlStyleSheetRule, StyleSheetRule),
         copyAround<SHtmlStyleSheetRule>},
        {"SHtmlRuleStyle",
         {{nameOf<SHtmlRuleStyle>(), "SHtmlRuleStyle"},
          {nameOf<SHTMLRuleStyleImpl2>(), "SHTMLRuleStyleImpl2"},
          {nameOf<SHTMLRuleStyleImpl>(), "SHTMLRuleStyleImpl"}},
         COUNT_2(RuleStyle_1, RuleStyle_2), HtmlIface::RuleStyle, LISTS_2(SHtmlRuleStyle, RuleStyle_1, RuleStyle_2),
         copyAround<SHtmlRuleStyle>},
        {"SHtmlDomNode",
         {{nameOf<SHtmlDomNode>(), "SHtmlDomNode"}, {nameOf<SHTMLDOMNodeImpl>(), "SHTMLDOMNodeImpl"}},
         COUNT_1(DOMNode), HtmlIface::DOMNode, LISTS_1(SHtmlDomNode, DOMNode), copyAround<SHtmlDomNode>},
        {"SHtmlOptionElement",
         {{nameOf<SHtmlOptionElement>(), "SHtmlOptionElement"},
          {nameOf<SHTMLOptionElementImpl>(), "SHTMLOptionElementImpl"}},
         COUNT_1(OptionElement), HtmlIface::OptionElement, LISTS_1(SHtmlOptionElement, OptionElement),
         copyAround<SHtmlOptionElement>},
    };
}

// Every class of the family, by the one table: names, empty wrappers, wrappers of an
// object of another kind.
TEST(WrapperFamily, NamesAndEmptyWrappers)
{
    // One backend serves all rows, so a reference left behind by one class still shows in the
    // final total.
    auto backend = std::make_shared<FakeDomBackend>();
    for (const WrapperCase& c : wrapperCases()) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, expected] : c.names)
            EXPECT_EQ(name(), expected);

        int calls = 0;
        // An empty wrapper must answer false and leave the out-values as they were, strings
        // included. That differs from a failed call on a holding wrapper, which empties the text
        // it was asked to read.
        auto nothingHappens = [&](const char* name, bool ok, bool unchanged) {
            calls++;
            EXPECT_FALSE(ok) << name;
            EXPECT_TRUE(unchanged) << name;
        };
        c.callAll(nullptr, nothingHappens);
        // Compared before the second pass, since nothingHappens goes on counting there: for
        // Element calls is 87 here and would be 174 after it.
        EXPECT_EQ(calls, c.methodCount);

        // An object that does not offer the interface leaves the wrapper empty.
        backend->offered[9] = c.iface == HtmlIface::Document2 ? HtmlIface::Element : HtmlIface::Document2;
        // The object offers an interface the row does not want: Document2 for most rows, and
        // Element for the Document2 row itself. The pointer is not null, so this tests the refused
        // interface request and not the null check.
        IDispatch* other = DomObject::create(backend, 9, HtmlIface::Dispatch);
        c.callAll(other, nothingHappens);
        other->Release();
        // Requests are not cleared between rows, so this covers both passes of this row and of the
        // rows before it.
        EXPECT_TRUE(backend->requests.empty());
    }
    EXPECT_EQ(backend->totalRefs(), 0);
}

TEST(WrapperFamily, EveryMethodReachesTheBackendByItsNameAndOnlySOkIsTrue)
{
    auto backend = std::make_shared<FakeDomBackend>();
    for (const WrapperCase& c : wrapperCases()) {
        SCOPED_TRACE(c.name);
        IDispatch* object = DomObject::create(backend, 7, c.iface);
        // The callback below counts from zero, so requests recorded by the previous row must go
        // first.
        backend->requests.clear();
        // Needed on each round: the loop over failing answers leaves E_FAIL behind for the next
        // row.
        backend->answer = S_OK;
        size_t calls = 0;
        c.callAll(object, [&](const char* name, bool ok, bool) {
            // Each method must add exactly one request: after the first call the size is 1, after
            // the second 2. ASSERT leaves only this callback, not the whole test, and keeps back()
            // from being used on an empty list.
            ASSERT_EQ(backend->requests.size(), ++calls) << name;
            const auto& request = backend->requests.back();
            EXPECT_EQ(FakeDomBackend::fullName(request), name);
            // Checks the interface as well as the name, because a method name can exist on more
            // than one interface.
            EXPECT_EQ(request.iface, c.iface) << name;
            EXPECT_TRUE(ok) << name;
        });
        // S_FALSE is a success code by the COM convention, so a wrapper that used SUCCEEDED()
        // would return true for it. Including it pins the stricter rule that only S_OK counts as
        // true.
        for (HRESULT answer : {S_FALSE, E_NOTIMPL, E_FAIL}) {
            backend->answer = answer;
            c.callAll(object, [&](const char* name, bool ok, bool) { EXPECT_FALSE(ok) << name; });
        }
        object->Release();
    }
    EXPECT_EQ(backend->totalRefs(), 0) << "every reference the calls made is given back";
}

TEST(WrapperFamily, ReferenceCountsBalanceOverCopiesAndAssignment)
{
    auto backend = std::make_shared<FakeDomBackend>();
    for (const WrapperCase& c : wrapperCases()) {
        SCOPED_TRACE(c.name);
        IDispatch* object = DomObject::create(backend, 7, c.iface);
        c.copyAround(object);
        // Only the reference from create may be left, which shows that copyAround took and
        // returned equal numbers.
        EXPECT_EQ(DomObject::from(object)->getRefCount(), 1u);
        object->Release();
        // Checked per row, so an imbalance is reported under the class that caused it.
        EXPECT_EQ(backend->totalRefs(), 0);
    }
}

// ---- the family rules on single wrappers --------------------------------------------------------

class WrapperRules : public ::testing::Test {
protected:
    // The caller receives the object with a reference of its own and must release it.
    template <class I>
    I* make(DomHandle handle)
    {
        return backend->make<I>(handle);
    }
    // A wrapper over a new object of the backend; the wrapper holds the only reference.
    template <class W, class I>
    W hold(DomHandle handle)
    {
        I* raw = make<I>(handle);
        W wrapper(raw);
        // Must come after the wrapper is built. The wrapper has added its own reference by then;
        // released earlier, the count would reach zero and the wrapper would take a dead object.
        raw->Release();
        return wrapper;
    }
    // Stores a copy as the backend's next answer, so the caller may change or reuse its own
    // VARIANT afterwards. The value stays set until it is replaced or cleared, not just for one
    // call.
    void reply(const VARIANT& value)
    {
        VariantClear(&backend->reply);
        VariantCopy(&backend->reply, &value);
    }
    // A VARIANT has no destructor, so a reply that owns a string or an object has to be cleared by
    // hand after each test.
    void TearDown() override { VariantClear(&backend->reply); }

    std::shared_ptr<FakeDomBackend> backend = std::make_shared<FakeDomBackend>();
};

// The other tests take both their calls and their counts from the method table, so an entry
// dropped from it would go unnoticed there. The fixed numbers here catch that; they change only
// when the table is meant to change.
TEST_F(WrapperRules, TheMethodTableHasEveryPublishedMethod)
{
    struct Count {
        const char* list;
        int count;
        int expected;
    } counts[] = {
        {"ElementCollection", COUNT_1(ElementCollection), 6}, {"Element", COUNT_1(Element), 87},
        {"InputElement", COUNT_1(InputElement), 65}, {"SelectElement", COUNT_1(SelectElement), 24},
        {"ButtonElement", COUNT_1(ButtonElement), 11}, {"Window2", COUNT_1(Window2), 68},
        {"EventObj", COUNT_1(EventObj), 25}, {"Style_1", COUNT_1(Style_1), 87}, {"Style_2", COUNT_1(Style_2), 92},
        {"Document2_1", COUNT_1(Document2_1), 87}, {"Document2_2", COUNT_1(Document2_2), 21},
        {"Element2_1", COUNT_1(Element2_1), 90}, {"Element2_2", COUNT_1(Element2_2), 8},
        {"StyleSheetsCollection", COUNT_1(StyleSheetsCollection), 3}, {"StyleSheet", COUNT_1(StyleSheet), 21},
        {"StyleSheetRulesCollection", COUNT_1(StyleSheetRulesCollection), 2},
        {"StyleSheetRule", COUNT_1(StyleSheetRule), 4}, {"RuleStyle_1", COUNT_1(RuleStyle_1), 86},
        {"RuleStyle_2", COUNT_1(RuleStyle_2), 76}, {"DOMNode", COUNT_1(DOMNode), 20},
        {"OptionElement", COUNT_1(OptionElement), 11},
    };
    for (const Count& c : counts)
        EXPECT_EQ(c.count, c.expected) << c.list;
}

TEST_F(WrapperRules, QueryFromAttachAndGetInterfaceCountReferences)
{
    IHTMLElement* element = make<IHTMLElement>(3);
    // Gives access to the count of this one interface object. backend->refs counts by handle
    // instead: attach below raises the object's count to 2 while refs[3] is 1.
    DomObject* raw = DomObject::from(element);
    {
        SHtmlElement wrapper;
        EXPECT_FALSE(wrapper.isValid());
        wrapper.queryFrom(element);   // a new interface object with its own reference
        EXPECT_TRUE(wrapper.isValid());
        // Two interface objects now exist for handle 3: the original and the one the query made.
        EXPECT_EQ(backend->refs[3], 2);
        IHTMLElement* held = wrapper.getInterface();
        // The queried object is held by the wrapper alone, so its count must still be 1. A caller
        // of getInterface must not release the pointer.
        EXPECT_EQ(DomObject::from(held)->getRefCount(), 1u) << "getInterface adds no reference";
        // Unlike queryFrom, attach keeps the very object it is given and adds a reference to it: 1
        // from make plus 1 from the wrapper gives 2.
        wrapper.attach(element);
        EXPECT_EQ(raw->getRefCount(), 2u);
        EXPECT_EQ(backend->refs[3], 1) << "attach released the queried object";
        // Null is a valid argument and empties the wrapper, which returns the attached reference.
        wrapper.queryFrom(nullptr);
        EXPECT_FALSE(wrapper.isValid());
        EXPECT_EQ(raw->getRefCount(), 1u);
    }
    element->Release();
    EXPECT_EQ(backend->totalRefs(), 0);
}

TEST_F(WrapperRules, OutValuesAreConverted)
{
    auto input = hold<SHtmlInputElement, IHTMLInputElement>(3);

    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    reply(v);
    int checked = 0;
    EXPECT_TRUE(input.get_checked(&checked));
    // VARIANT_TRUE is the 16-bit value -1 and is widened with its sign, so the int is -1 and not
    // 1. Callers should test for nonzero instead of comparing with 1.
    EXPECT_EQ(checked, -1) << "a true VARIANT_BOOL reads -1";

    SString text = "old";
    backend->answer = E_FAIL;
    VariantClear(&backend->reply);
    EXPECT_FALSE(input.get_value(text));
    // The old text must not survive a failed read, otherwise a caller that ignores the result
    // would take it for the current value.
    EXPECT_EQ(text, "") << "a text read by a failed call is empty";
    EXPECT_EQ(input.getLastResult(), E_FAIL);

    backend->answer = S_OK;
    // v can be reused without clearing, since a VT_BOOL owns no memory. Both the type tag and the
    // matching member must be set.
    v.vt = VT_I4;
    v.lVal = 42;
    reply(v);
    long size = 0;
    EXPECT_TRUE(input.get_size(&size));
    EXPECT_EQ(size, 42);
}

TEST_F(WrapperRules, InArgumentsTravelAsVariants)
{
    auto element = hold<SHtmlElement, IHTMLElement>(3);
    EXPECT_TRUE(element.setAttribute("entryTemplate", SVariant(SString("x")), 0));
    const auto& request = backend->requests.back();
    // ASSERT, because the indexed checks below would read past the end of a shorter list.
    ASSERT_EQ(request.argTypes.size(), 3u);
    EXPECT_EQ(request.argTypes[0], VT_BSTR);
    EXPECT_EQ(request.argTexts[0], "entryTemplate");
    // The SVariant argument keeps the type of its content: a string inside it arrives as VT_BSTR,
    // not wrapped in another variant.
    EXPECT_EQ(request.argTypes[1], VT_BSTR);
    EXPECT_EQ(request.argTypes[2], VT_I4);
}

// With a length of 3 the valid positions are 0 to 2. So -5 is raised to 0, 7 is lowered to 3 - 1 =
// 2, and 0 and 2 pass as they are.
TEST_F(WrapperRules, ItemAtClampsThePosition)
{
    VARIANT length;
    length.vt = VT_I4;
    length.lVal = 3;
    reply(length);
    auto list = hold<SHtmlElementCollection, IHTMLElementCollection>(3);
    struct Case {
        int index;
        LONG asked;
    } cases[] = {{-5, 0}, {0, 0}, {2, 2}, {7, 2}};
    for (const Case& c : cases) {
        // Cleared per case so that the item call is always request 1, behind the one request that
        // precedes it.
        backend->requests.clear();
        IDispatch* item = list.itemAt(c.index);
        // A returned item carries a reference that belongs to the caller; null is a possible
        // result and is accepted here.
        if (item)
            item->Release();
        ASSERT_EQ(backend->requests.size(), 2u);
        EXPECT_EQ(backend->requests[1].name, "item");
        // The position travels as the name argument (VT_INT), 0 as the index.
        EXPECT_EQ(backend->requests[1].argTypes[0], VT_INT);
        EXPECT_EQ(backend->requests[1].argTypes[1], VT_INT);
        EXPECT_EQ(backend->requests[1].argNumbers[0], c.asked) << c.index;
        EXPECT_EQ(backend->requests[1].argNumbers[1], 0);
    }
    SHtmlElementCollection empty;
    // Without a collection there is no length to clamp to, and the result is null.
    EXPECT_EQ(empty.itemAt(0), nullptr);
}

TEST_F(WrapperRules, WriteOfTheEmptyTextMakesOneCall)
{
    auto document = hold<SHtmlDocument2, IHTMLDocument2>(3);
    backend->answer = E_FAIL;
    SString title;
    // Only the failure matters here, not the title: it leaves a recognisable value that a later
    // write would overwrite if it stored its own result.
    document.get_title(title);   // sets the last result to E_FAIL
    backend->answer = S_OK;
    // Drops the get_title request, so the list holds nothing but what write causes.
    backend->requests.clear();
    EXPECT_TRUE(document.write(""));
    ASSERT_EQ(backend->requests.size(), 1u);
    EXPECT_EQ(backend->requests[0].name, "write");
    // The text travels inside an array of variants, and an empty text is no reason to skip the
    // call.
    EXPECT_EQ(backend->requests[0].argTypes[0], VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(document.getLastResult(), E_FAIL) << "write keeps the last result";

    SHtmlDocument2 empty;
    EXPECT_FALSE(empty.write("x"));
    EXPECT_FALSE(empty.writeln("x"));
}

TEST_F(WrapperRules, ConvenienceMembersOfEmptyWrappers)
{
    SHtmlDocument2 document;
    // Members that return a pointer answer null on an empty wrapper, while those that return a
    // wrapper answer an empty one, so callers test the first against nullptr and the second with
    // isValid().
    EXPECT_EQ(document.getElementById("x", 0), nullptr);
    EXPECT_FALSE(document.getElementsByTagName("INPUT").isValid());
    EXPECT_EQ(document.getParentWindow(), nullptr);
    EXPECT_EQ(document.getEvent(), nullptr);
    SHtmlSelectElement select;
    EXPECT_FALSE(select.addOption("a", "b", 0, 0, 0).isValid());
}

} // namespace
