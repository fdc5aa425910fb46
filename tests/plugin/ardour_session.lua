-- Run by ardour7-lua (headless Ardour) on the JACK backend, in two steps
-- (STEP):
--
--   create: a new session with a tempo map and one MIDI track that holds the
--           plug-in under test (VST3 or LV2); saved and closed.
--   roll:   the saved session (whose plug-in state the caller may have
--           replaced) is opened, the track's MIDI output is connected to a
--           JACK port, and the transport rolls from the start for a while.
--
-- A VST3 plug-in's state is handed over by opening a saved session rather
-- than by loading a preset: Ardour 7.3 holds its processing lock while it
-- loads a preset, and a plug-in that asks Ardour to re-read its parameters
-- then (as every JUCE plug-in does) waits for that lock for ever.
--
-- Environment: STEP, SESSION_DIR, PLUGIN_NAME (create; for LV2 its URI),
-- PLUGIN_TYPE (create: VST3 or LV2), TEMPO_MAP (create: the tempo from the
-- start, then changes as beat:bpm, such as "120 4:137 8:90"), CAPTURE_PORT
-- (roll), ROLL_SECONDS (roll), ROLL_UNTIL_SAMPLE (roll: roll until the
-- transport reaches it instead).

io.stdout:setvbuf("no")

local step = assert(os.getenv("STEP"), "STEP")
local sessionDir = assert(os.getenv("SESSION_DIR"), "SESSION_DIR")

AudioEngine:set_backend("JACK", "", "")
AudioEngine:start(false)
if not AudioEngine:running() then
  print("the audio engine did not start")
  os.exit(2)
end

if step == "create" then
  local pluginName = assert(os.getenv("PLUGIN_NAME"), "PLUGIN_NAME")
  local pluginType = (os.getenv("PLUGIN_TYPE") or "VST3") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local tempos = os.getenv("TEMPO_MAP") or "120"

  if not create_session(sessionDir, "kelvane", 48000) then
    print("no session")
    os.exit(3)
  end

  -- Tempo markers on beats (1920 ticks each), as a user places them.
  local tempoMap = Temporal.TempoMap.fetch_writable()
  for entry in tempos:gmatch("%S+") do
    local beat, bpm = entry:match("^([%d.]+):([%d.]+)$")
    if beat == nil then
      bpm = tonumber(entry)
      tempoMap:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
    else
      bpm = tonumber(bpm)
      tempoMap:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t.from_ticks(math.floor(tonumber(beat) * 1920)))
    end
    print("tempo " .. entry)
  end
  Temporal.TempoMap.update(tempoMap)

  local midi = ARDOUR.DataType("midi")
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(midi, 1), false,
    ARDOUR.PluginInfo(), nil, nil, 1, "pattern", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, false, false)

  local plugin = ARDOUR.LuaAPI.new_plugin(Session, pluginName, pluginType, "")
  if plugin:isnil() then
    print("plug-in not found: " .. pluginName)
    close_session()
    os.exit(4)
  end
  tracks:front():add_processor_by_index(plugin, 0, nil, true)
  print("plug-in added: " .. plugin:name())

  Session:save_state("", false, false, false, false, false)
  close_session()
else
  local capturePort = assert(os.getenv("CAPTURE_PORT"), "CAPTURE_PORT")
  local rollSeconds = tonumber(os.getenv("ROLL_SECONDS") or "4")
  local untilSample = tonumber(os.getenv("ROLL_UNTIL_SAMPLE") or "")

  if not load_session(sessionDir, "kelvane") then
    print("the session did not open")
    os.exit(3)
  end

  -- On a busy machine the engine may not take connections at once after
  -- the session opens: ask again for a few seconds.
  local output = Session:route_by_name("pattern"):output():nth(0)
  local connected = output:connect(capturePort)
  for _ = 1, 20 do
    if connected == 0 then break end
    ARDOUR.LuaAPI.usleep(500000)
    connected = output:connect(capturePort)
  end
  print("track output " .. output:name() .. " -> " .. capturePort .. ": " .. tostring(connected))

  Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  if untilSample == nil then
    ARDOUR.LuaAPI.usleep(math.floor(rollSeconds * 1000000))
  else
    -- A busy machine slows the engine down: roll until the sample, not for
    -- a time (and give up after ten times the time).
    for _ = 1, math.floor(rollSeconds * 100) do
      if Session:transport_sample() >= untilSample then break end
      ARDOUR.LuaAPI.usleep(100000)
    end
  end
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  print("stopped at sample " .. tostring(Session:transport_sample()))
  close_session()
end

print("done")
