// SPDX-License-Identifier: GPL-3.0-or-later
#include "pulse_outputs.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs a private PulseAudio main loop on the calling thread until the sink list is complete, the
// connection fails or the limit passes. onState requests the list once the context is ready, and
// onOutput collects it entry by entry. Both write to one Query on the caller's stack: done stops
// the loop, answered marks a complete list, even an empty one.
struct Query
{
    std::vector<PulseOutput> outputs;
    bool done = false;
    bool answered = false;
};

void onOutput(pa_context *, const pa_sink_info *info, int eol, void *data)
{
    auto *query = static_cast<Query *>(data);
    // A positive eol ends the list, a negative one reports an error; neither call carries a sink.
    if (eol != 0) {
        query->answered = eol > 0;
        query->done = true;
        return;
    }
    if (info && info->name)
        query->outputs.push_back({info->name, info->description ? info->description : ""});
}

void onState(pa_context *context, void *data)
{
    auto *query = static_cast<Query *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Dropping this reference does not cancel the request; onOutput still runs.
        if (pa_operation *operation = pa_context_get_sink_info_list(context, onOutput, query))
            pa_operation_unref(operation);
        else
            query->done = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        query->done = true;
        break;
    default:
        break;
    }
}

} // namespace

std::optional<std::vector<PulseOutput>> pulseOutputs(std::chrono::milliseconds limit)
{
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Zentrova sound devices");
    pa_context *context =
        pa_context_new_with_proplist(pa_mainloop_get_api(loop), nullptr, properties);
    pa_proplist_free(properties);
    Query query;
    if (context) {
        pa_context_set_state_callback(context, onState, &query);
        // A station's monitor must not start a sound server of its own where none runs.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            query.done = true;
        const auto deadline = Clock::now() + limit;
        while (!query.done) {
            // Recomputed on each pass, so a stream of events cannot stretch the wait past the
            // deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0 || pa_mainloop_prepare(loop, int(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
        // Disconnecting changes the context's state, so without this onState would run again
        // during teardown.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    // Entries collected before a timeout or error are dropped, not returned as a full list.
    if (!query.answered)
        return std::nullopt;
    return query.outputs;
}
