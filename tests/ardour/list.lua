-- The plug-ins of the face's type the host knows, as "type name id path" lines,
-- each followed by "inputs id audio midi", the inputs the host counts.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.@TYPE@ then
    print("@TYPE@", p.name, p.unique_id, p.path)
    -- The inputs the host counts, by which it matches the plug-in to a track.
    print("inputs", p.unique_id, p.n_inputs:n_audio(), p.n_inputs:n_midi())
  end
end
