#include "ProcessPrivacy.h"

#include <sys/prctl.h>

bool ProcessPrivacy::CloseToOthers() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}
