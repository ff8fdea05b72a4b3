// Scanner libraries that read a page in a thread of their own make that
// thread cancellable at any instruction, and sane_cancel stops it with
// pthread_cancel. A cancel that lands while the reader is inside the
// allocator (taking its buffer, giving it back) leaves the allocator's lock
// held by a thread that no longer exists: the next allocation from that
// arena waits forever, and with it the scan that never ends, or sane_cancel
// itself, whose join waits for a reader stuck in its own exit. Defined here
// and exported from the program (see CMakeLists.txt), this keeps every
// thread's cancellation deferred: a cancel takes effect at the reader's next
// read, write or sleep, where a reader spends its time anyway, so a stop is
// no slower. Nothing else in the program asks for asynchronous cancellation.
#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int, int* oldType)
{
    using Call = int (*)(int, int*);
    static const auto system = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return system(PTHREAD_CANCEL_DEFERRED, oldType);
}
