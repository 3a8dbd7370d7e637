/*
 * Only stores the weak plug-in pointer and the host; it registers no methods.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPlayerAPI.h"

QuillmoorPlayerAPI::QuillmoorPlayerAPI(std::weak_ptr<QuillmoorPlayer> wpPlugin, std::shared_ptr<qpk::CBrowserHost> spHost)
    : m_wpPlugin(std::move(wpPlugin)), m_spHost(std::move(spHost))
{
}
