#pragma once
// When the connection to the display is lost (the X server ended, an ssh connection
// dropped), the toolkit ends the process at once, without exit handlers: the run's
// temporary folder is removed first. So it is when a library crashes on the lost
// connection before the toolkit learns of the loss; the crash then goes on as before.

namespace platform {

// Called once the toolkit has opened its display.
void cleanUpOnDisplayLoss();

} // namespace platform
