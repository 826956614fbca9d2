/*
 * Builds the process-wide service table on first use and hands every caller the same modifiable
 * object.
 */
#include "app/base/system_services.h"

namespace app {

SystemServices& Services() {
    static SystemServices services = PlatformServices();
    return services;
}

}  // namespace app
