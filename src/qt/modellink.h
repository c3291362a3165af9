#ifndef ZELNO_QT_MODELLINK_H
#define ZELNO_QT_MODELLINK_H

// The way the core's notifications, which arrive on the node's and wallets'
// threads, reach a GUI model. A handler's disconnect does not wait for a callback
// that already runs, so such a callback could queue a call on a model half
// destroyed (Qt finds no such method there, or reads freed memory). The callbacks
// share the link, so it outlives the model, and the model cuts it before it goes:
// cutting waits for a callback running on another thread and turns every later
// one away.

#include <mutex>

template <typename Model>
class ModelLink
{
public:
    explicit ModelLink(Model& model) : m_model(&model) {}

    /** Runs fn(model) unless the link is cut, holding the link meanwhile: fn only
     *  posts work to the model's thread (or, on that thread, calls it directly). */
    template <typename Fn>
    void Call(Fn&& fn)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_model) fn(*m_model);
    }

    /** From the model's thread, before the model goes. Recursive: a notification
     *  raised on that thread may end in the model's destruction. */
    void Cut()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_model = nullptr;
    }

private:
    std::recursive_mutex m_mutex;
    Model* m_model; // guarded by m_mutex
};

#endif // ZELNO_QT_MODELLINK_H
