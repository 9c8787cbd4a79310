// What the tool leaves when a signal ends it.
#ifndef XEMETADATA_TOOLS_XEMETA_SIGNALS_H_
#define XEMETADATA_TOOLS_XEMETA_SIGNALS_H_

namespace xemeta_tool {

// Makes SIGINT, SIGTERM and SIGHUP (where it exists) remove the temporary
// file of a save under way and the lock of an edit before they end the
// process, as their default action does: the exit status stays the
// signal's. Call once, first thing.
void RemoveUnfinishedFilesOnSignals();

}  // namespace xemeta_tool

#endif  // XEMETADATA_TOOLS_XEMETA_SIGNALS_H_
