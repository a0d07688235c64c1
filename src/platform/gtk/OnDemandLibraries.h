#pragma once
// OnDemandLibraries: in optimised builds GTK and the drawing libraries below it (cairo,
// pango, the pixbuf loader, Xlib) are opened at run time, at the first call of one of their
// functions, instead of being linked (cmake/OnDemand.cmake, OnDemand.syms). A run without a
// display calls none of them and never maps them and the many libraries they pull in.

#include <string>

namespace platform {

// Opens GTK once; false when it cannot be opened (the reason in gtkLoadError()). Where GTK
// is linked there is nothing to open.
bool loadGtk();
std::string gtkLoadError();

} // namespace platform
