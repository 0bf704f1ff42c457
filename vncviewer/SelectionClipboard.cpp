#include "SelectionClipboard.h"

#include <QByteArray>
#include <array>
// Xlib's macros (None, Bool, Status...) clash with Qt's names: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

SelectionClipboard::SelectionClipboard(Display* display, Window window, int maxBytes)
    : display_(display)
    , window_(window)
    , maxBytes_(maxBytes) {
    // One round trip for all of them, not one each.
    const std::array<const char*, 4> names{"CLIPBOARD", "TARGETS", "UTF8_STRING",
                                           "CORVISTO_CLIPBOARD"};
    std::array<Atom, 4> atoms{};
    // Xlib takes the names as char**, though it only reads them.
    XInternAtoms(display_, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                 atoms.data());
    clipboard_ = atoms[0];
    targets_ = atoms[1];
    utf8_ = atoms[2];
    property_ = atoms[3];
    int errors = 0;
    // Without XFixes no client learns of a new owner: the local clipboard then only receives.
    if (XFixesQueryExtension(display_, &fixesEvents_, &errors)) {
        XFixesSelectSelectionInput(display_, window_, clipboard_,
                                   XFixesSetSelectionOwnerNotifyMask);
    } else {
        fixesEvents_ = -1;
    }
}

void SelectionClipboard::Offer(const QString& text) {
    offered_ = text;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
}

bool SelectionClipboard::HandleEvent(const XEvent& event) {
    switch (event.type) {
    case SelectionRequest:
        Answer(event);
        return true;
    case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) {
            offered_.clear();
        }
        return true;
    case SelectionNotify:
        Fetch(event);
        return true;
    default:
        break;
    }
    if (fixesEvents_ < 0 || event.type != fixesEvents_ + XFixesSelectionNotify) {
        return false;
    }
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notice.selection == clipboard_ && notice.owner != None && notice.owner != window_) {
        XConvertSelection(display_, clipboard_, utf8_, property_, window_, notice.timestamp);
    }
    return true;
}

void SelectionClipboard::Answer(const XEvent& event) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Clients older than ICCCM 2 name no property: the target stands in for it.
    reply.property = request.property != None ? request.property : request.target;
    if (request.selection != clipboard_ || request.owner != window_) {
        reply.property = None;
    } else if (request.target == targets_) {
        const std::array<Atom, 3> targets{targets_, utf8_, XA_STRING};
        XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
    } else if (request.target == utf8_ || request.target == XA_STRING) {
        const QByteArray bytes = request.target == utf8_ ? offered_.toUtf8() : offered_.toLatin1();
        XChangeProperty(display_, request.requestor, reply.property, request.target, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.constData()),
                        static_cast<int>(bytes.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

void SelectionClipboard::Fetch(const XEvent& event) {
    const XSelectionEvent& notice = event.xselection;
    if (notice.requestor != window_ || notice.selection != clipboard_ || notice.property == None) {
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // In 32-bit units; what is longer is cut, as the server would cut it.
    const long length = (maxBytes_ + 3) / 4;
    if (XGetWindowProperty(display_, window_, notice.property, 0, length, True, AnyPropertyType,
                           &type, &format, &items, &remaining, &data) != Success) {
        return;
    }
    // A transfer in parts (INCR) is for texts far beyond what the server is sent.
    const bool text = type == utf8_ && format == 8;
    const QString received =
        text ? QString::fromUtf8(reinterpret_cast<const char*>(data),
                                 static_cast<qsizetype>(std::min<unsigned long>(
                                     items, static_cast<unsigned long>(maxBytes_))))
             : QString();
    XFree(data);
    if (!received.isEmpty()) {
        Q_EMIT Changed(received);
    }
}
