#pragma once
// The plug-in object for the version check: nothing of its own beyond its scripting object,
// which answers the page about the player's version and the content installed here.

#include "krsrc/pluginkit/CPluginObject.h"

class QuillmoorVersionCheck : public qpk::CPluginObject
{
public:
    QuillmoorVersionCheck();
    ~QuillmoorVersionCheck() override;

protected:
    std::shared_ptr<qpk::CScriptObject> createScriptObject() override;
};
