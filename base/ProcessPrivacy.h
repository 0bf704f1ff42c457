#pragma once

// Closes the calling process to the other processes of its user, as password managers do: no core
// dump, no ptrace attach and no reading of its memory through /proc, by any program of the user
// that lacks the privilege to debug others. The programs that hold passwords (the manager and the
// viewer) call it first thing in main, before any secret reaches them. X11, drag and drop and the
// clipboard need none of what it closes; a child started later is closed again only if it calls
// this too.
class ProcessPrivacy {
public:
    // False when the system refused, which leaves the process as it was.
    static bool CloseToOthers();
};
