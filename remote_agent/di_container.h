#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace zelk {

// The qualified name of a type, as "zelk::ConnectionUseCase".
std::string demangledTypeName(const std::type_info& type);

// A container of factories keyed by the exact type callers ask for. Filled
// once at start; entries are never replaced, only all dropped at the end. Every operation holds
// the (non-recursive) mutex for its whole run, factories included, so a
// factory must never call the container: dependencies are resolved by the
// caller and handed to the registration. Any thread.
class DIContainer {
public:
    // One T, made now, returned for I on every resolution.
    template <typename I, typename T, typename... Args>
    void registerInstance(Args&&... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<I> instance = std::make_shared<T>(std::forward<Args>(args)...);
        throwIfRegistered<I>();
        factories_.emplace(typeid(I), [instance] { return std::static_pointer_cast<void>(instance); });
    }

    // One T, made now, returned for both T and I.
    template <typename I, typename T, typename... Args>
    void registerInstanceWithImplementation(Args&&... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::shared_ptr<T> instance = std::make_shared<T>(std::forward<Args>(args)...);
        throwIfRegistered<I>();
        throwIfRegistered<T>();
        std::shared_ptr<I> asInterface = instance;
        factories_.emplace(typeid(T), [instance] { return std::static_pointer_cast<void>(instance); });
        factories_.emplace(typeid(I), [asInterface] { return std::static_pointer_cast<void>(asInterface); });
    }

    // A new T on every resolution, made from the same captured dependencies.
    template <typename T, typename... Deps>
    void registerType(std::shared_ptr<Deps>... deps) {
        std::lock_guard<std::mutex> lock(mutex_);
        throwIfRegistered<T>();
        factories_.emplace(typeid(T), [deps...] { return std::static_pointer_cast<void>(std::make_shared<T>(deps...)); });
    }

    // Never empty; throws std::runtime_error "Type not registered: <name>".
    template <typename T>
    std::shared_ptr<T> resolve() {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = factories_.find(typeid(T));
        if (it == factories_.end()) throw std::runtime_error("Type not registered: " + typeName<T>());
        return std::static_pointer_cast<T>(it->second());
    }

    // Drops every entry and the instances only it holds. The owner calls it
    // last: instances that hold the container's owner (the delegate) keep it
    // alive otherwise, and with it the network threads, past the end of main.
    // A resolution afterwards throws as for an unregistered type.
    void clear() {
        decltype(factories_) dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dropped.swap(factories_);
        }
        // Instances end here, outside the lock: their threads may still resolve.
    }

private:
    template <typename T>
    static std::string typeName() {
        return demangledTypeName(typeid(T));
    }

    template <typename T>
    void throwIfRegistered() const {
        if (factories_.count(typeid(T)) != 0) throw std::runtime_error("Type already registered: " + typeName<T>());
    }

    std::mutex mutex_;  // guards factories_ and every registration and resolution
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>()>> factories_;
};

}  // namespace zelk
