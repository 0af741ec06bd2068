// What SIGINT, SIGTERM and SIGHUP do to a run: every child the command started (ffmpeg, ffprobe)
// is killed and waited for, then every temporary file being written is removed, and then the
// command ends by that same signal, so that whoever sent it sees why it stopped. Children go
// first: an ffmpeg still running would write on into a temporary file, or make it again.
//
// The handler runs on whichever thread the signal lands on, so it only reads what is registered
// in fixed slots. A child or a file is registered inside a Registering stretch; the handler waits
// for every such stretch to end before it looks, so that nothing half made escapes it.
#pragma once

#include <string>

#include <signal.h>
#include <sys/types.h>

namespace lw::cli::interrupt {

/// A stretch of one thread in which a child or a temporary file comes into being and is
/// registered, or a child is unregistered and reaped. The three signals are held back on this
/// thread meanwhile. Entered once the run is being interrupted, it never returns: the thread
/// waits for the end.
class Registering {
public:
    Registering();
    ~Registering();
    Registering(const Registering&) = delete;
    Registering& operator=(const Registering&) = delete;

private:
    sigset_t outside_;
};

/// Registers a started child (its process group too: it leads one). Returns the slot, or -1 when
/// every slot is taken (then only its parent-death signal ends it on an interrupt).
int addChild(pid_t pid);
/// Forgets a child before it is reaped, inside the same Registering stretch.
void removeChild(int& slot);

/// Registers a temporary file about to be created. Returns the slot, or -1 when every slot is
/// taken or the name is too long (then only a normal end removes it).
int addFile(const std::string& path);
/// Forgets a file once it is renamed into place or removed.
void removeFile(int& slot);

/// Never returns while the run is being interrupted: a failure met meanwhile (a child ended, a
/// file gone) is the interrupt's doing, and the run ends by the signal rather than reporting it.
void holdIfInterrupted();

} // namespace lw::cli::interrupt
