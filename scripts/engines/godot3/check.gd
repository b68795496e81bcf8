# Loads every SpriteFrames resource named in res://job.json and writes, for
# each frame of each animation, the frame as an AnimatedSprite draws it: the
# AtlasTexture's region of its atlas placed at margin's offset inside a box of
# region size + margin size. Writes the findings to the job's result file; the
# comparison with the frame files is check.mjs's.
extends SceneTree

func rect_list(r):
	return [r.position.x, r.position.y, r.size.x, r.size.y]

func check_frames(path, out_dir):
	var report = {"path": path, "animations": []}
	var frames = load(path)
	if frames == null:
		report["error"] = "load() gave nothing"
		return report
	if not (frames is SpriteFrames):
		report["error"] = "load() gave a " + frames.get_class() + ", not SpriteFrames"
		return report
	var names = frames.get_animation_names()
	for a in range(names.size()):
		var name = names[a]
		var animation = {"name": name, "speed": frames.get_animation_speed(name), "loop": frames.get_animation_loop(name), "frames": []}
		for i in range(frames.get_frame_count(name)):
			var texture = frames.get_frame(name, i)
			var entry = {}
			if texture == null:
				entry["error"] = "no texture"
			elif not (texture is AtlasTexture):
				entry["error"] = "a " + texture.get_class() + ", not an AtlasTexture"
			elif texture.atlas == null:
				entry["error"] = "an AtlasTexture without atlas"
			else:
				var atlas = texture.atlas
				entry["region"] = rect_list(texture.region)
				entry["margin"] = rect_list(texture.margin)
				entry["atlas"] = atlas.resource_path
				entry["atlas_size"] = [atlas.get_width(), atlas.get_height()]
				var width = texture.get_width()
				var height = texture.get_height()
				entry["size"] = [width, height]
				var source = atlas.get_data()
				if source == null:
					entry["error"] = "the atlas has no image data"
				else:
					source.convert(Image.FORMAT_RGBA8)
					var shown = Image.new()
					shown.create(width, height, false, Image.FORMAT_RGBA8)
					shown.blit_rect(source, texture.region, texture.margin.position)
					var file = out_dir.plus_file("%d-%d.png" % [a, i])
					entry["png"] = file
					if shown.save_png(file) != OK:
						entry["error"] = "save_png failed"
			animation["frames"].append(entry)
		report["animations"].append(animation)
	return report

func _init():
	var job_file = File.new()
	if job_file.open("res://job.json", File.READ) != OK:
		printerr("check.gd: no res://job.json")
		quit(1)
		return
	var job = parse_json(job_file.get_as_text())
	job_file.close()
	var reports = []
	for i in range(job["resources"].size()):
		var out_dir = job["out"].plus_file(str(i))
		Directory.new().make_dir_recursive(out_dir)
		reports.append(check_frames(job["resources"][i], out_dir))
	var result = File.new()
	result.open(job["result"], File.WRITE)
	result.store_string(to_json({"version": Engine.get_version_info()["string"], "reports": reports}))
	result.close()
	quit(0)
