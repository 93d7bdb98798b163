#pragma once

// Commands: a user action as an object with an execute operation and a
// can-execute test. Callers ask canExcute() first; neither operation tests
// the other.

#include <functional>
#include <utility>

namespace ZELK::UI {

// Destroyed only through shared pointers of the concrete type.
class ICommand {
public:
    virtual void excute() = 0;
    virtual bool canExcute() = 0;

protected:
    ~ICommand() = default;
};

template <typename R, typename A>
class CommandBase;

// A command made of two functions. An empty function throws
// std::bad_function_call when called. Thread-safety: the functions are fixed
// at construction; calls are as safe as the functions themselves.
template <>
class CommandBase<void, void> : public ICommand {
public:
    CommandBase(std::function<void()> execute, std::function<bool()> canExecute)
        : executeFunction(std::move(execute)), canExecuteFunction(std::move(canExecute)) {}
    virtual ~CommandBase() = default;

    void excute() override { executeFunction(); }
    bool canExcute() override { return canExecuteFunction(); }

private:
    std::function<void()> executeFunction;
    std::function<bool()> canExecuteFunction;
};

}  // namespace ZELK::UI
