/**
 * Which characters share chapters, as a force-directed graph: one node per name seen, one line
 * per pair, thicker for more shared chapters. Nodes can be dragged; a click on a name opens
 * that character.
 */
import { useEffect, useId, useRef } from "react";
import {
  drag,
  forceCenter,
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  select,
  type SimulationLinkDatum,
  type SimulationNodeDatum,
} from "d3";
import { localFileUrl } from "../../platform/commands";
import type { CharacterGraphLink, CharacterGraphNode } from "../org";
import { useContainerWidth } from "./useContainerWidth";

export interface CharacterGraphData {
  nodes: readonly CharacterGraphNode[];
  links: readonly CharacterGraphLink[];
}

const HEIGHT = 380;
const IMAGE_RADIUS = 20;
const PLAIN_RADIUS = 13;
const DEFAULT_NODE_COLOUR = "#6366f1";
const SVG_NS = "http://www.w3.org/2000/svg";

type SimNode = CharacterGraphNode & SimulationNodeDatum;
type SimLink = SimulationLinkDatum<SimNode> & { value: number };

/** The address of a node's picture: web and data addresses as they are, files through the local-file scheme. */
export function nodeImageUrl(path: string): string {
  return /^(https?|data):/i.test(path) ? path : localFileUrl(path);
}

export function nodeRadius(node: Pick<CharacterGraphNode, "image">): number {
  return node.image ? IMAGE_RADIUS : PLAIN_RADIUS;
}

export function CharacterNetworkGraph({ data, onNodeClick }: { data: CharacterGraphData; onNodeClick: (name: string) => void }) {
  const container = useRef<HTMLDivElement>(null);
  const svgRef = useRef<SVGSVGElement>(null);
  const width = useContainerWidth(container);
  // Clip shapes are named by the node's index: names may hold any character, ids may not.
  const clipPrefix = `char-clip-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  const onClick = useRef(onNodeClick);
  onClick.current = onNodeClick;

  useEffect(() => {
    const svgElement = svgRef.current;
    if (!svgElement || data.nodes.length === 0) return;
    const svg = select(svgElement);
    svg.selectAll("*").remove();
    const nodes: SimNode[] = data.nodes.map((node) => ({ ...node }));
    const links: SimLink[] = data.links.map((link) => ({ ...link }));

    const simulation = forceSimulation<SimNode>(nodes)
      .force(
        "link",
        forceLink<SimNode, SimLink>(links)
          .id((node) => node.id)
          .distance(110),
      )
      .force("charge", forceManyBody().strength(-260))
      .force("center", forceCenter(width / 2, HEIGHT / 2))
      .force("collide", forceCollide<SimNode>((node) => nodeRadius(node) + 8));

    const defs = svg.append("defs");
    nodes.forEach((node, index) => {
      if (!node.image) return;
      defs
        .append("clipPath")
        .attr("id", `${clipPrefix}-${index}`)
        .append("circle")
        .attr("r", IMAGE_RADIUS)
        .attr("cx", 0)
        .attr("cy", 0);
    });

    const line = svg
      .append("g")
      .selectAll("line")
      .data(links)
      .join("line")
      .attr("stroke", "#94a3b8")
      .attr("stroke-opacity", 0.55)
      .attr("stroke-width", (link) => Math.sqrt(link.value) * 1.8);

    const group = svg
      .append("g")
      .selectAll<SVGGElement, SimNode>("g")
      .data(nodes)
      .join("g")
      .attr("class", "char-graph-node")
      .attr("data-name", (node) => node.name);

    group
      .append("circle")
      .attr("r", nodeRadius)
      .attr("fill", (node) => node.color || DEFAULT_NODE_COLOUR)
      .attr("stroke", "#fff")
      .attr("stroke-width", 2)
      .attr("opacity", (node) => (node.image ? 1 : 0.85));

    group.each(function (node, index) {
      const element = select(this);
      if (node.image) {
        element
          .append("image")
          .attr("href", nodeImageUrl(node.image))
          .attr("x", -IMAGE_RADIUS)
          .attr("y", -IMAGE_RADIUS)
          .attr("width", IMAGE_RADIUS * 2)
          .attr("height", IMAGE_RADIUS * 2)
          .attr("preserveAspectRatio", "xMidYMid slice")
          .attr("clip-path", `url(#${clipPrefix}-${index})`);
      } else {
        element
          .append("text")
          .attr("class", "char-graph-initial")
          .attr("text-anchor", "middle")
          .attr("dy", "0.35em")
          .attr("fill", "#fff")
          .attr("font-size", 11)
          .attr("font-weight", "bold")
          .attr("pointer-events", "none")
          .text(node.name.charAt(0).toUpperCase());
      }
    });

    group
      .append("text")
      .attr("class", "char-graph-label")
      .attr("x", (node) => nodeRadius(node) + 4)
      .attr("y", 4)
      .attr("font-size", 12)
      .attr("font-weight", 500)
      .text((node) => node.name)
      .on("click", (_event, node) => onClick.current(node.name));

    let dragging = 0;
    group.call(
      drag<SVGGElement, SimNode>()
        .on("start", (_event, node) => {
          if (dragging++ === 0) simulation.alphaTarget(0.3).restart();
          node.fx = node.x;
          node.fy = node.y;
        })
        .on("drag", (event, node) => {
          node.fx = event.x;
          node.fy = event.y;
        })
        .on("end", (_event, node) => {
          if (--dragging === 0) simulation.alphaTarget(0);
          node.fx = null;
          node.fy = null;
        }),
    );

    simulation.on("tick", () => {
      line
        .attr("x1", (link) => (link.source as SimNode).x ?? 0)
        .attr("y1", (link) => (link.source as SimNode).y ?? 0)
        .attr("x2", (link) => (link.target as SimNode).x ?? 0)
        .attr("y2", (link) => (link.target as SimNode).y ?? 0);
      group.attr("transform", (node) => `translate(${node.x ?? 0},${node.y ?? 0})`);
    });
    return () => {
      simulation.stop();
    };
  }, [data, width, clipPrefix]);

  if (data.nodes.length === 0) return <p className="empty-msg">Aucune co-occurrence détectée.</p>;
  return (
    <div className="graph-container" ref={container}>
      <svg ref={svgRef} width={width} height={HEIGHT} viewBox={`0 0 ${width} ${HEIGHT}`} xmlns={SVG_NS} />
    </div>
  );
}
