// The container's OLE plumbing without a browser: what the site tells the browser, the
// storage that stores nothing, the initialisation guard and OleCreate's refusals.
#include "../gui/GuiTestSupport.h"
#include "Ole.h"
#include "SIEControl.h"
#include "SNullStorage.h"
#include "SOleSite.h"
#include "SOleUse.h"

namespace {

class OlePlumbing : public GuiTest {};

TEST_F(OlePlumbing, SiteAnswersWithItsTwoFaces)
{
    SIEControl control;
    SOleSite& site = control.getSite();
    struct Case {
        IID iid;
        void* expected;
    } cases[] = {
        {IID_IUnknown, site.clientFace()},       {IID_IOleClientSite, site.clientFace()},
        {IID_IOleInPlaceSite, site.inPlaceFace()}, {IID_IOleWindow, nullptr},
        {IID_IDispatch, nullptr},                {IID_IStorage, nullptr},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(site.QueryInterface(c.iid, &out), c.expected ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(site.AddRef(), 1u);
    EXPECT_EQ(site.Release(), 1u);

    struct Result {
        const char* name;
        HRESULT got;
        HRESULT expected;
    } results[] = {
        {"SaveObject", site.SaveObject(), E_NOTIMPL},
        {"OnShowWindow", site.OnShowWindow(TRUE), E_NOTIMPL},
        {"RequestNewObjectLayout", site.RequestNewObjectLayout(), E_NOTIMPL},
        {"ShowObject", site.ShowObject(), S_OK},
        {"ContextSensitiveHelp", site.ContextSensitiveHelp(TRUE), E_NOTIMPL},
        {"Scroll", site.Scroll(SIZE {1, 1}), E_NOTIMPL},
        {"DiscardUndoState", site.DiscardUndoState(), E_NOTIMPL},
        {"DeactivateAndUndo", site.DeactivateAndUndo(), E_NOTIMPL},
        {"CanInPlaceActivate", site.CanInPlaceActivate(), S_OK},
        {"OnInPlaceActivate", site.OnInPlaceActivate(), S_OK},
        {"OnUIActivate", site.OnUIActivate(), S_OK},
        {"OnUIDeactivate", site.OnUIDeactivate(FALSE), S_OK},
        {"OnInPlaceDeactivate", site.OnInPlaceDeactivate(), S_OK},
        {"OnPosRectChange", site.OnPosRectChange(nullptr), S_OK},
    };
    for (const Result& r : results)
        EXPECT_EQ(r.got, r.expected) << r.name;
    IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
    EXPECT_EQ(site.GetContainer(&container), E_NOTIMPL);
    EXPECT_EQ(container, nullptr);
}

TEST_F(OlePlumbing, SiteTellsTheParentTheRectangleAndTheControlWindow)
{
    SWindow parent;
    ASSERT_TRUE(parent.create(nullptr));
    SIEControl control;
    control.rect = SRect(10, 20, 300, 200);
    control.parent = &parent;
    SOleSite& site = control.getSite();

    HWND window = nullptr;
    EXPECT_EQ(site.GetWindow(&window), S_OK);
    EXPECT_EQ(window, parent.getHandle());

    IOleInPlaceFrame* frame = reinterpret_cast<IOleInPlaceFrame*>(1);
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT position {}, clip {};
    OLEINPLACEFRAMEINFO info {};
    EXPECT_EQ(site.GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(document, nullptr);
    for (const RECT& r : {position, clip}) {
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right, 310);
        EXPECT_EQ(r.bottom, 220);
    }
    EXPECT_EQ(info.cb, 20u);
    EXPECT_EQ(info.fMDIApp, FALSE);
    EXPECT_EQ(info.hwndFrame, nullptr) << "the control has no window before the first activation";
    EXPECT_EQ(info.haccel, nullptr);
    EXPECT_EQ(info.cAccelEntries, 0u);

    control.handle = parent.getHandle();   // stands for the browser's window
    EXPECT_EQ(site.GetWindowContext(nullptr, nullptr, nullptr, nullptr, &info), S_OK);
    EXPECT_EQ(info.hwndFrame, parent.getHandle());
    control.handle = nullptr;
    control.parent = nullptr;
}

TEST_F(OlePlumbing, StorageStoresNothing)
{
    SNullStorage storage;
    IStream* stream = reinterpret_cast<IStream*>(1);
    IStorage* child = reinterpret_cast<IStorage*>(1);
    IEnumSTATSTG* list = reinterpret_cast<IEnumSTATSTG*>(1);
    void* object = reinterpret_cast<void*>(1);
    struct Result {
        const char* name;
        HRESULT got;
    } results[] = {
        {"QueryInterface", storage.QueryInterface(IID_IStorage, &object)},
        {"CreateStream", storage.CreateStream(u"a", 0, 0, 0, &stream)},
        {"OpenStream", storage.OpenStream(u"a", nullptr, 0, 0, &stream)},
        {"CreateStorage", storage.CreateStorage(u"a", 0, 0, 0, &child)},
        {"OpenStorage", storage.OpenStorage(u"a", nullptr, 0, nullptr, 0, &child)},
        {"CopyTo", storage.CopyTo(0, nullptr, nullptr, nullptr)},
        {"MoveElementTo", storage.MoveElementTo(u"a", nullptr, u"b", 0)},
        {"Commit", storage.Commit(0)},
        {"Revert", storage.Revert()},
        {"EnumElements", storage.EnumElements(0, nullptr, 0, &list)},
        {"DestroyElement", storage.DestroyElement(u"a")},
        {"RenameElement", storage.RenameElement(u"a", u"b")},
        {"SetElementTimes", storage.SetElementTimes(u"a", nullptr, nullptr, nullptr)},
        {"SetStateBits", storage.SetStateBits(0, 0)},
        {"Stat", storage.Stat(nullptr, 0)},
    };
    for (const Result& r : results)
        EXPECT_EQ(r.got, E_NOTIMPL) << r.name;
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(storage.SetClass(CLSID_WebBrowser), S_OK);
    EXPECT_EQ(storage.AddRef(), 1u);
    EXPECT_EQ(storage.Release(), 1u);
}

TEST_F(OlePlumbing, InitialisationGuardAndCreationRefusals)
{
    ASSERT_FALSE(oleIsInitialized());
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    {
        SOleUse first;
        EXPECT_EQ(first.getResult(), S_OK);
        EXPECT_TRUE(oleIsInitialized());
        {
            SOleUse second;
            EXPECT_EQ(second.getResult(), S_FALSE);
        }
        EXPECT_TRUE(oleIsInitialized());
        const CLSID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        EXPECT_EQ(OleCreate(unknown, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(OleSetContainedObject(nullptr, TRUE), E_INVALIDARG);
    }
    // Only the first guard undoes its initialisation; the second one's count stays.
    EXPECT_TRUE(oleIsInitialized());
    OleUninitialize();
    EXPECT_FALSE(oleIsInitialized());
}

} // namespace
