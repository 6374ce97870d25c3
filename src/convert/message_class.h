#pragma once
namespace ondrix::exchange {

// What the import does with a .MSG file before it takes it as a message.
enum class MessageClass {
  Import,        // a message to import
  OwnOutgoing,   // written by our export, not yet taken by the tosser: skipped quietly
  Outgoing,      // another program's mail waiting for the tosser's scan: left
  Private,       // private mail: left and reported
  OwnReturned,   // one of our posts come back by another route: not imported
};

}  // namespace ondrix::exchange
