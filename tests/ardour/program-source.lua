ardour {
  ["type"] = "dsp",
  name = "Program Change source",
  category = "Utility",
  license = "MIT",
  author = "zrv tests",
  description = [[A mono input on both outputs, and one MIDI Program Change (program @PROGRAM@) at the first sample it runs]]
}

-- A test's stand-in for a player's MIDI: the plug-in after it gets two audio
-- channels and a MIDI stream, which the host matches to its inputs one to one.
function dsp_ioconfig () return { { audio_in = 1, audio_out = 2, midi_out = 1 } } end
function dsp_has_midi_input () return false end
function dsp_has_midi_output () return true end

local sent = false
function dsp_run (ins, outs, n_samples)
  ARDOUR.DSP.copy_vector (outs[2], ins[1], n_samples)
  ARDOUR.DSP.copy_vector (outs[1], outs[2], n_samples)
  if not sent then
    midiout[1] = { time = 1, data = { 0xc0, @PROGRAM@ } }
    sent = true
  end
end
