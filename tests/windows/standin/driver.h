#pragma once
// The test's way into the stand-in engine: a line of JSON per command over a loopback TCP connection,
// which the engine opens to the port QUORVEL_STANDIN_PORT names when the first environment is made.
//
//   engine -> test  {"hello":"standin","version":"120.0.2210.91","pid":1234}    once, on connecting
//   test -> engine  {"id":1,"cmd":"state"}
//   engine -> test  {"id":1,"ok":true,"result":{...}}  or  {"id":1,"ok":false,"error":"..."}
//
// Commands (each runs on the UI thread, as a message of its own):
//   state                      the environments and the newest web view: settings, filters, handlers,
//                              source, bounds, visibility, focus, and the host window's own state
//   documents                  every top-level navigation: address, stage, the answer's status,
//                              reason, headers and body, and the scripts that ran in the document
//   posted                     what the host posted to the page, and whether its document was there
//   resources                  the answers to `request`
//   scripts                    the scripts registered for new documents now, and the shown
//                              document's secret as its send script holds it
//   counts                     the engine's live objects by kind and the references it holds
//   navigate {uri}             the page navigates itself (not the user)
//   post {text, secret, source} | {json, source}
//                              the page posts a message: text after the shown document's secret
//                              (secret true), after a given one (a string) or alone; source is the
//                              posting document's address (a frame's, another origin's), by default
//                              the shown document's; json posts a value that is not a string
//   frame_navigate {uri}       a frame of the page navigates
//   new_window {uri}           the page opens a window
//   request {uri, context}     the page asks for a resource (context: a COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
namespace quorvel::standin {

// Once per process; nothing without the variable.
void start_driver();

}  // namespace quorvel::standin
