/*
 * Fills a common-controls image list from bitmap files or ready bitmap handles. A file name goes
 * through the resource lookup, the loaded bitmap is copied into the list, and the local bitmap is
 * then deleted. create() has to come before the adding methods, because they work on the handle it
 * makes. destroy() may be called repeatedly and also runs from create() and the destructor.
 */
#include "SImageList.h"

#include "Gdi.h"
#include "SError.h"
#include "SResources.h"

namespace {

SString resolvedPath(const SString& file)
{
    // A name the lookup does not know is used as it stands, so a direct path also works.
    SString path = SResources::instance().getFile(file);
    return path.isEmpty() ? file : path;
}

HBITMAP loadBitmap(const SString& path)
{
    return static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

} // namespace

SImageList::~SImageList()
{
    destroy();
}

bool SImageList::create(int cx, int cy, UINT flags, int initial, int grow)
{
    // Without this a second create() would leak the list made by the first.
    destroy();
    handle = ImageList_Create(cx, cy, flags, initial, grow);
    return handle != nullptr;
}

int SImageList::add(const SString& file, const SString& mask)
{
    SString path = resolvedPath(file);
    HBITMAP image = loadBitmap(path);
    if (!image) {
        SString text("SImageList.add(..): Fehler beim Laden des Bitmaps\r\n");
        text += file;
        text += "\r\n";
        text += path;
        SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
        return -1;
    }
    int index;
    if (mask == SString("MASK_TOPLEFT")) {
        // A pixel can only be read through a device context that holds the bitmap. The bitmap has
        // to be deselected again before the list can take it.
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, image);
        COLORREF topLeft = GetPixel(memory, 0, 0);
        SelectObject(memory, old);
        DeleteDC(memory);
        index = ImageList_AddMasked(handle, image, topLeft);
    } else if (mask.isEmpty()) {
        index = ImageList_Add(handle, image, nullptr);
    } else {
        SString maskPath = resolvedPath(mask);
        HBITMAP maskBitmap = loadBitmap(maskPath);
        if (!maskBitmap) {
            // The image is still added, without its mask; the missing mask is reported.
            SString text("SImageList.add(..): Fehler beim Laden der Maske\r\n");
            text += mask;
            text += "\r\n";
            text += maskPath;
            SError::instance().messageBox(text, 0, SError::kCaption, MB_ICONERROR);
        }
        index = ImageList_Add(handle, image, maskBitmap);
        if (maskBitmap)
            DeleteObject(maskBitmap);
    }
    DeleteObject(image);
    return index;
}

int SImageList::add(HBITMAP image, HBITMAP mask)
{
    return ImageList_Add(handle, image, mask);
}

void SImageList::destroy()
{
    // Clearing the handle afterwards lets getCount() answer 0 and a second destroy() do nothing.
    if (handle)
        ImageList_Destroy(handle);
    handle = nullptr;
}

int SImageList::getCount() const
{
    return handle ? ImageList_GetImageCount(handle) : 0;
}
