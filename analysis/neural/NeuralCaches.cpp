/*
 * Empties the neural caches, users of the model sessions before the sessions themselves.
 */
#include "analysis/neural/NeuralCaches.h"

#include "analysis/neural/DeepFilterNet.h"
#include "analysis/neural/OnnxModel.h"
#include "analysis/neural/Yamnet.h"

namespace NeuralCaches
{
void clearAll()
{
    DeepFilterNet::clearCache();
    Yamnet::clearCache();
    OnnxModel::clearCache();
}
}
