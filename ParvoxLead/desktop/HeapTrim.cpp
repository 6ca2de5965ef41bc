#include "HeapTrim.h"

#include <malloc.h>

namespace ParvoxLead {

HeapTrim::HeapTrim(QObject* parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [] { malloc_trim(0); });
}

void HeapTrim::poke()
{
    m_quiet.start();
}

} // namespace ParvoxLead
