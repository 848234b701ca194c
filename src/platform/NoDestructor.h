// A process-wide object that is built on first use and never destroyed: for singletons that
// threads may still use while the process exits (detached workers, observers posting late),
// where running a destructor during static destruction would race with them.
#pragma once

#include <new>
#include <utility>

namespace zr::platform {

template <class T>
class NoDestructor {
public:
    template <class... Args>
    explicit NoDestructor(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    ~NoDestructor() = default;  // deliberately leaves the object alive
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace zr::platform
