#pragma once

#include <functional>
#include <memory>

namespace zelk {

class ApplicationDelegate;
class DIContainer;

// What the program keeps of its components; every instance lives as long as
// the container.
struct AgentComponents {
    std::shared_ptr<DIContainer> container;
    std::shared_ptr<ApplicationDelegate> delegate;
};

// Registers the use cases, each made anew per resolution from the adapters
// and stores already registered in `c`.
void registerUseCases(DIContainer& c);

// Builds every component through the container in the registration order,
// wires the connection service to the gateway and the token store, starts
// the event scheduler, routes session expiries to the delegate, tells
// `onDropped` (from the WebSocket thread) when the service dropped the
// connection, and routes the calling thread's WM_COPYDATA notices to the
// router. Does not call the delegate's start. Main thread, once.
AgentComponents buildAgent(std::function<void()> onDropped);

}  // namespace zelk
