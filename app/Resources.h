// The compiled-in resources (icons, splash picture) of the windows' library.
#pragma once

namespace app {

// Registers the resources; call once before the first window is built.
void InitResources();

}  // namespace app
