#include "platform/exit_status.h"

namespace tavrik::platform {

// A POSIX parent sees only the low 8 bits of the status: a byte count of 256
// would read as success, so larger results are reported as 255.
int exit_status(int result) { return result > 255 ? 255 : result; }

}  // namespace tavrik::platform
