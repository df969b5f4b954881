-- The plug-ins of the face's type the host knows, as "type name id path" lines.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.@TYPE@ then print("@TYPE@", p.name, p.unique_id, p.path) end
end
