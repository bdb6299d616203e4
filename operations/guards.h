#pragma once

// What a command sets up and must undo on every way out: the open link and
// the busy cursor. A command that returns early, or whose callee throws,
// still leaves the link closed and the cursor normal.

#include "operations/context.h"

namespace zembo::ops {

// The link opened on the job's port (the settings' port at their baud) for as long as this
// object lives, closed when it goes. A command that must close before its
// last words (a message box shown with the link already closed) calls
// close() itself; the destructor then leaves the link alone.
class OpenLink {
  public:
    explicit OpenLink(const OpContext& ctx) : ctx_(ctx) { open(); }
    ~OpenLink() { close(); }
    OpenLink(const OpenLink&) = delete;
    OpenLink& operator=(const OpenLink&) = delete;

    // Opens (again): after a nested command closed the link on its way out,
    // or to start over on a fresh connection. open on an open link
    // connects anew.
    void open() {
        ctx_.link().open(ctx_.settings.port, ctx_.settings.baud);
        open_ = true;
    }
    void close() {
        if (open_) {
            open_ = false;
            ctx_.link().close();
        }
    }

  private:
    const OpContext& ctx_;
    bool open_ = false;
};

// Closes the link and opens it again on the job's port, for a second
// attempt on a fresh connection. For use inside a scope that holds the link
// open (an OpenLink).
inline void reopenLink(const OpContext& ctx) {
    ctx.link().close();
    ctx.link().open(ctx.settings.port, ctx.settings.baud);
}

// The hourglass cursor while this object lives and is on. Made Off, it
// stays normal until on(): a command that sets the cursor only once it
// knows the box is there never resets a cursor it did not set.
class BusyCursor {
  public:
    enum Start { On, Off };
    explicit BusyCursor(UserPort& ui, Start start = On) : ui_(ui) {
        if (start == On) {
            on();
        }
    }
    ~BusyCursor() { off(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void on() {
        if (!on_) {
            on_ = true;
            ui_.busy(true);
        }
    }
    void off() {
        if (on_) {
            on_ = false;
            ui_.busy(false);
        }
    }

  private:
    UserPort& ui_;
    bool on_ = false;
};

}  // namespace zembo::ops
