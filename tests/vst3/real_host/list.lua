-- The VST3 plug-ins the host knows, as "vst3 name path" lines.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.VST3 then print("vst3", p.name, p.path) end
end
