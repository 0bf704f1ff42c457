#pragma once

#include <QtGlobal>

// The resident memory of process pid in KiB, from /proc; -1 when it cannot be read.
qint64 ResidentKiB(qint64 pid);
