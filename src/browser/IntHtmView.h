// IntHtmView: the browser control that shows the program's own pages. A page file passes
// the preprocessor before it reaches the browser: tags "<!!qox_command="argument" ...>"
// pull in resource files, INI sections, INI entries and global style values; "%key%"
// placeholders are replaced from the substitution list; embedded translation literals
// "<~~key~~text>" are translated and non-ASCII characters become HTML entities. The
// result is written into the control's one document (clear, write, close).
//
// A page shown while this control is writing another (the browser calls back into the
// program during the write) waits and is shown right after it.
#pragma once

#include "SIEControl.h"
#include "SMapStringToString.h"

class IntHtmView : public SIEControl {
public:
    IntHtmView();
    const char* getClassName() const override { return getClassNameStatic(); }
    using SIEControl::getClassName;   // the element operation of the same name
    static const char* getClassNameStatic() { return "IntHtmView"; }
    ~IntHtmView() override;

    // Loads the page file and shows it; list: "key=value;key=value" substitutions, to
    // which "respfad=" + the page folder's file URL is added.
    virtual void showPage(const SString& path, const SString& list);
    // Called as the last step of every page.
    virtual void onPageShown() {}
    // Preprocesses the text and writes it into the document.
    virtual void preprocessPage(const SString& text, const SString& list);
    // Called after the tag passes, before the placeholders; may change the text.
    virtual void onPagePreprocessed(SString& text) {}

    // The most tag passes a page gets (a file that includes itself would never end).
    static constexpr int MAX_TAG_PASSES = 32;

    // The steps of the preprocessor, for the page text alone.
    SString expandTags(const SString& text, const SMapStringToString& map);
    SString replacementOf(const SString& command, const SString& argument, const SString& type,
                          const SMapStringToString& map);
    // Entities for non-ASCII characters outside <script> and <style>.
    static void encodeOutsideScripts(SString& text);
    // "file:///folder/of/the/page/".
    static SString folderUrl(const SString& path);
    // Where the browser finds the resources' page name: its file (written out with what it
    // loads) for a browser, the resources' own address for the element model without one,
    // so that a run without a display writes no page to disk. "" when there is none.
    static SString resourcePage(const SString& name);

private:
    void processPage(const SString& text, const SString& list);

    // The page waiting while this control writes another.
    SString pendingText;
    SString pendingList;
    bool running = false;
};
