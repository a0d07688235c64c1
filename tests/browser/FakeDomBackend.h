// A DOM backend for wrapper tests: records every request, answers with a chosen HRESULT
// and counts the references on each handle.
#pragma once

#include "HtmlDom.h"
#include "SafeArray.h"

#include <functional>

#include <map>
#include <string>
#include <vector>

class FakeDomBackend : public HtmlDomBackend {
public:
    struct Request {
        std::string kind;   // "get", "put", "call"
        HtmlIface iface;
        std::string name;
        std::vector<VARTYPE> argTypes;
        std::vector<std::string> argTexts;   // BSTR arguments as UTF-8, others ""
        std::vector<long> argNumbers;        // integer arguments, others 0
    };

    bool supports(DomHandle handle, HtmlIface iface) override
    {
        auto it = offered.find(handle);
        return it == offered.end() || it->second == iface;
    }
    void retain(DomHandle handle) override { refs[handle]++; }
    void release(DomHandle handle) override { refs[handle]--; }

    HRESULT get(DomHandle, HtmlIface iface, const char* property, VARIANT* out) override
    {
        requests.push_back({"get", iface, property, {}, {}, {}});
        fill(out);
        return answer;
    }
    HRESULT put(DomHandle, HtmlIface iface, const char* property, const VARIANT& value) override
    {
        requests.push_back({"put", iface, property, {value.vt}, {text(value)}, {number(value)}});
        return answer;
    }
    HRESULT call(DomHandle, HtmlIface iface, const char* method, const VARIANT* args, int count,
                 VARIANT* result) override
    {
        Request r {"call", iface, method, {}, {}, {}};
        for (int i = 0; i < count; i++) {
            r.argTypes.push_back(args[i].vt);
            r.argTexts.push_back(text(args[i]));
            r.argNumbers.push_back(number(args[i]));
            if ((args[i].vt & VT_ARRAY) && args[i].parray)
                arrays++;
        }
        requests.push_back(r);
        if (onRequest) {
            Request recorded = requests.back();   // the callback may add requests
            onRequest(recorded);
        }
        fill(result);
        return answer;
    }

    // A new object of this backend as the interface, one reference for the caller.
    template <class I>
    I* make(DomHandle handle)
    {
        return static_cast<I*>(DomObject::create(shared_from_this(), handle, HtmlIfaceOf<I>::value));
    }
    // The full wrapped name of a request: get_X, put_X or the method.
    static std::string fullName(const Request& r)
    {
        return r.kind == "call" ? r.name : r.kind + "_" + r.name;
    }
    int totalRefs() const
    {
        int sum = 0;
        for (const auto& [handle, count] : refs)
            sum += count;
        return sum;
    }

    HRESULT answer = S_OK;
    VARIANT reply {};   // copied into every out-value (VT_EMPTY: nothing)
    std::map<DomHandle, HtmlIface> offered;   // handles that offer only one interface
    std::map<DomHandle, int> refs;
    std::vector<Request> requests;
    int arrays = 0;
    // Called for every method call once it is recorded (the browser calling back).
    std::function<void(const Request&)> onRequest;

private:
    void fill(VARIANT* out)
    {
        if (out && reply.vt != VT_EMPTY)
            VariantCopy(out, &reply);
    }
    static long number(const VARIANT& v)
    {
        switch (v.vt) {
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_INT:
            return v.intVal;
        case VT_BOOL:
            return v.boolVal;
        default:
            return 0;
        }
    }
    static std::string text(const VARIANT& v)
    {
        if ((v.vt & VT_ARRAY) && v.parray) {   // a write's text
            VARIANT first;
            LONG index = 0;
            if (SafeArrayGetElement(v.parray, &index, &first) != S_OK)
                return "";
            std::string out = text(first);
            VariantClear(&first);
            return out;
        }
        if (v.vt != VT_BSTR || !v.bstrVal)
            return "";
        std::string out;
        for (UINT i = 0; i < SysStringLen(v.bstrVal); i++)
            out += static_cast<char>(v.bstrVal[i]);
        return out;
    }
};
