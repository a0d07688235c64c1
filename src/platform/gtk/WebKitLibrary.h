#pragma once
// WebKitLibrary: WebKitGTK is opened at run time, the first time a view is wanted, instead
// of being linked. A run without a display (a batch burn, the tests of the headless page)
// never maps the browser engine and the many libraries it pulls in.

#include <string>

namespace platform {

// Opens WebKitGTK once; false when it cannot be opened (the reason in webKitLoadError()).
bool loadWebKit();
std::string webKitLoadError();

} // namespace platform
