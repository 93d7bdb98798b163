#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace ZELK::Core {

// Base of a process-wide single instance: `class Foo : public Singleton<Foo>`.
//
// getInstance() makes the instance on the heap on its first call and returns
// the same object afterwards. Concurrent first callers wait until the one
// that creates it is done. A constructor that throws leaves no instance; the
// exception reaches that caller and the next call tries again. A static owner
// deletes the instance at exit.
//
// A T whose constructor is not public declares `friend class Singleton<T>;`.
// Thread-safe.
template <typename T>
class Singleton {
public:
    static T& getInstance() {
        if (T* existing = instance_.load(std::memory_order_acquire)) return *existing;
        std::lock_guard<std::mutex> lock(createMutex_);
        if (T* existing = instance_.load(std::memory_order_relaxed)) return *existing;
        owner_.object.reset(new T());
        instance_.store(owner_.object.get(), std::memory_order_release);
        return *owner_.object;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
    virtual ~Singleton() = default;

private:
    // Constant-initialised, so its destruction is registered ahead of every
    // dynamically initialised static object and runs after theirs.
    struct Owner {
        std::unique_ptr<T> object;
        ~Owner() {
            instance_.store(nullptr, std::memory_order_release);
            object.reset();
        }
    };

    static inline std::atomic<T*> instance_{nullptr};
    static inline std::mutex createMutex_;
    static inline Owner owner_;
};

}  // namespace ZELK::Core
