/*
 * Returns free heap pages to the system after two seconds without a model change.
 */
#include "HeapTrim.h"

#include "model/MacModel.h"

#include <malloc.h>

namespace ParvoxLead {

HeapTrim::HeapTrim(const MacModel& model, QObject* parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [] { malloc_trim(0); });
    connect(&model, &MacModel::changed, this, &HeapTrim::poke);
    poke();
}

void HeapTrim::poke()
{
    // Starting a running timer restarts it: changes at 0 and 1500 ms trim at 3500 ms.
    m_quiet.start();
}

} // namespace ParvoxLead
