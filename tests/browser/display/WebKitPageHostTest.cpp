// The WebKit page host: the page-host contract under a display.
#include "DisplayHost.h"
#include "../PageHostContract.h"
#include "WebKitPageHost.h"

namespace {

std::unique_ptr<PageHost> makeWebKitHost()
{
    if (platform::startDisplay(true) != platform::DisplayMode::Gtk)
        return nullptr;
    auto host = std::make_unique<WebKitPageHost>();
    if (!host->create())
        return nullptr;
    return host;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(WebKit, PageHostContract, ::testing::Values(PageHostFactory {"webkit", makeWebKitHost, true}),
                         pageHostFactoryName);
