-- The LV2 plug-ins the host knows, as "lv2 name uri" lines.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LV2 then print("lv2", p.name, p.unique_id) end
end
