ardour {
	["type"]    = "dsp",
	name        = "Kelvane probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Kelvane tests",
	description = [[Passes MIDI on and notes, for the plug-in tests, every
MIDI event with the place in the song where the session plays it.]]
}

-- Put after the plug-in under test on its track (tests/plugin/ardour_session.lua
-- reads what it noted). Each call of the processor is noted as a record
-- {0, samples run before it, the session's sample at its start, its length,
-- rolling}, and each MIDI event in it as {1, its offset, status, data 1,
-- data 2}. A split cycle (a loop's end inside it) comes as two calls.

local capacity = 60000
local width = 5
local outputs = nil

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_init (rate)
	self:shmem():allocate (2 + width * capacity)
	self:shmem():atomic_set_int (0, 0) -- records noted
	self:shmem():atomic_set_int (1, 0) -- samples run
end

function dsp_configure (ins, outs)
	outputs = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, outputs, in_map, out_map, n_samples, offset)

	local shmem = self:shmem ()
	local count = shmem:atomic_get_int (0)
	local run = shmem:atomic_get_int (1)
	local records = shmem:to_int (2):array ()
	local function note (a, b, c, d, e)
		if count < capacity then
			local i = count * width
			records[i + 1] = a; records[i + 2] = b; records[i + 3] = c; records[i + 4] = d; records[i + 5] = e
			count = count + 1
		end
	end

	note (0, run, Session:transport_sample (), n_samples, Session:transport_rolling () and 1 or 0)
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib ~= ARDOUR.ChanMapping.Invalid then
		for _, e in pairs (bufs:get_midi (ib):table ()) do
			local bytes = e:buffer ():array ()
			note (1, e:time () - offset, bytes[1], e:size () > 1 and bytes[2] or 0, e:size () > 2 and bytes[3] or 0)
		end
	end

	shmem:atomic_set_int (0, count)
	shmem:atomic_set_int (1, run + n_samples)
end
