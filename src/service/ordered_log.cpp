#include "service/ordered_log.h"

#include "log/logger.h"
#include "util/forced_unwind.h"

namespace tarsel {

void OrderedLog::Add(int level, std::string text) {
    MutexLock lock(m_queueMutex);
    m_lines.emplace_back(level, std::move(text));
}

bool OrderedLog::Pop(std::pair<int, std::string>& line) {
    MutexLock lock(m_queueMutex);
    if (m_lines.empty()) return false;
    line = std::move(m_lines.front());
    m_lines.pop_front();
    return true;
}

void OrderedLog::Flush() {
    if (IsWritingThread()) return;  // the outer call on this thread writes it
    for (;;) {
        if (!m_writeMutex.TryLock()) return;  // the writer takes our lines too
        m_writer.store(std::this_thread::get_id());
        try {
            WriteQueued();
        } catch (...) {
            // Only a host thread that ends inside the callback gets here: the
            // lines left wait for the next writer.
            m_writer.store(std::thread::id());
            m_writeMutex.Unlock();
            throw;
        }
        m_writer.store(std::thread::id());
        m_writeMutex.Unlock();
        // A line queued after the last pop, whose writer found us still
        // holding the write lock, is ours to write.
        MutexLock lock(m_queueMutex);
        if (m_lines.empty()) return;
    }
}

void OrderedLog::WriteQueued() {
    try {
        std::pair<int, std::string> line;
        while (Pop(line)) Log(line.first, line.second);
    } catch (...) {
        RethrowIfThreadEnding();
        // A failed lock: the lines wait for the next flush.
    }
}

}  // namespace tarsel
