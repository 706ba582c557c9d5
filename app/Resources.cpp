// Registration of klv.qrc, which lives in a static library and so needs an explicit call.
#include "app/Resources.h"

#include <QtGlobal>

static void InitKlvResources() { Q_INIT_RESOURCE(klv); }

namespace app {

void InitResources() { InitKlvResources(); }

}  // namespace app
